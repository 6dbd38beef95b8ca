; VELMO unpacker for the ZX Spectrum with TR-DOS (48K and 128K).
;
; Finds the archive on the boot disk through its catalogue (files "VLMPART"
; + one hex digit, type "V", start = part number, read in part order),
; restores every entry as a TR-DOS file with its own descriptor onto the disk
; in the chosen drive, and returns to BASIC with IY and the system variables
; intact (it sets only the scroll count, so long lists never stop at
; "scroll?"). An entry is catalogued only after its CRC-32 matched, so a
; damaged entry leaves nothing behind but sectors the next file reuses.
;
; Trade-off: speed against memory, and the drive. Everything lives in
; 0x6000-0xBFFF, the two 16 KB banks a 128K machine never pages out, above
; the RAMTOP the boot program's CLEAR sets: from 0x6000 the page-aligned
; look-up tables built at start (CRC-32, the code tables), a catalogue
; sector, the disk-info sector and the archive input buffer of a whole
; track; from 0x7D00 the code; at 0x9000 the decoder's shift tables; and the
; 8 KB ring at 0xA000 that is both the dictionary and the output. The drive
; sets the pace: TR-DOS interleaves a track's sectors, so a call for one
; sector waits for the disk to come round, while a call for a whole track
; takes two turns. The ring is therefore written a track at a time, the
; archive read a track at a time, and each drive's work is done before the
; other is selected. Codes of up to 8 bits decode with one table look-up;
; the rare longer ones take a canonical walk. How the stream's bits are
; read is told at the decoder.

        org 0x7D00

; ---- Services of the ROM and of TR-DOS: the only ones this program uses ----
TRDOS           equ 0x3D13      ; TR-DOS entry for machine code, function in C
TR_SELECT       equ 0x01        ;   select drive A (0-3)
TR_CONFIGURE    equ 0x18        ;   read the disk-info sector of the current
                                ;   drive, so TR-DOS knows the disk's layout
TR_READ         equ 0x05        ;   read B sectors to HL from track D, sector E
TR_WRITE        equ 0x06        ;   write B sectors from HL to track D, sector E
TR_ERROR        equ 23823       ; TR-DOS variable: error of the last operation
TR_DRIVE        equ 23833       ; TR-DOS variable: the default (boot) drive
ROM_PRINT       equ 0x0010      ; RST 16: print A on the current channel
ROM_CHAN_OPEN   equ 0x1601      ; open the channel of stream A
SCR_CT          equ 23692       ; scroll count: kept high, so no "scroll?"

; ---- Disk layout ----
CAT_SECTORS     equ 8           ; catalogue: track 0, sectors 0-7
INFO_SECTOR     equ 8           ; disk-info sector: track 0, sector 8
INFO_FREE_SEC   equ 0xE1
INFO_FREE_TRK   equ 0xE2
INFO_FILES      equ 0xE4
INFO_FREE_CNT   equ 0xE5
INFO_ID         equ 0xE7
TRDOS_ID        equ 0x10
MAX_FILES       equ 128
MAX_POSITION    equ 2560        ; 160 logical tracks of 16 sectors
MAX_PARTS       equ 16

; ---- Memory map ----
RING            equ 0xA000      ; 8 KB ring: dictionary and output sectors
RING_HI         equ 0xA0
RING_END_8K     equ 0xC0
RING_END_4K     equ 0xB0
SHT             equ 0x90        ; the decoder's shift tables, 16 pages
                                ; below the ring

start:
        push ix
        exx
        push bc
        push de
        push hl
        exx
        ex af,af'
        push af
        ex af,af'
        ld (exit_sp),sp
        ld (entry_sp),sp                ; a disk error before the first entry
        ld hl,0                         ; a second run starts afresh too
        ld (restored),hl
        xor a
        ld (dst_configured),a
        call build_fixed_tables
        ld a,2
        call ROM_CHAN_OPEN
        ld hl,msg_title
        call print_line
        ld a,(TR_DRIVE)
        and 3
        ld (src_drive),a
        ld (dst_drive),a
        ld (cur_drive),a
        call find_parts                 ; no prompt without an archive
        call choose_drive
        call load_target_info
        xor a
        ld (cur_part),a
        dec a
        ld (cur_preset),a
        ld hl,0
        ld (buf_avail),hl
        ld (part_left),hl

; ---- One entry per pass ----
entry_loop:
        ld (entry_sp),sp
        call read_header
        jp c,finish                     ; the archive ended between entries
        call check_header
        jp nz,fatal_header
        call print_entry_name
        ld a,(hdr)                      ; 00h ends a catalogue, 01h marks a
        cp 2                            ; deleted file
        jp c,entry_bad_name
        ld a,(info+INFO_FILES)
        cp MAX_FILES
        jp nc,fatal_catalogue
        call check_room
        jp c,entry_disk_full
        ld hl,(free_pos)
        ld (dst_pos),hl
        xor a
        ld (sectors_done),a
        ld hl,0xFFFF
        ld (crc),hl
        ld (crc+2),hl
        ld a,(hdr_method)
        or a
        jp z,decode_stored
        jp decode_imploded

entry_done:                             ; every data sector is written
        call crc_matches
        jp nz,entry_crc_error
        call catalogue_entry
        ld hl,msg_ok
        call print_string
        call print_newline
        ld hl,(restored)
        inc hl
        ld (restored),hl
        jp entry_loop

entry_crc_error:
        ld hl,msg_crc
        or a
        jr entry_fail
entry_disk_full:
        ld hl,msg_disk_full
        jr entry_skipped
entry_bad_name:
        ld hl,msg_bad_name
entry_skipped:                          ; its data not read yet: all of it
        ld de,(hdr_packed)
        ld (packed_left),de
        or a
        jr entry_fail
fatal_catalogue:
        ld hl,msg_cat_full
        scf
        jr entry_fail
fatal_header:
        ld hl,msg_header
        scf
        jr entry_fail
fail_archive_end:
        ld hl,msg_archive_end
        scf
        jr entry_fail
fail_stream_end:
        ld hl,msg_stream_end
        or a
        jr entry_fail
fail_overrun:
        ld hl,msg_overrun
        or a
        jr entry_fail
fail_extra:
        ld hl,msg_extra
        or a
        jr entry_fail
fail_closing:
        ld hl,msg_closing
        or a
        jr entry_fail
fail_disk:
        ld hl,msg_disk_error
        scf
        ; fall through

; HL = message; carry set: the run stops, else it goes on with the next
; entry once this one's remaining data is skipped.
entry_fail:
        ld sp,(entry_sp)
        push af
        push hl
        call print_newline
        pop hl
        call print_line_indented
        pop af
        jp c,finish
        call skip_packed
        jp nc,entry_loop
        ld hl,msg_archive_end
        call print_line_indented
        ; fall through

finish:
        ld sp,(exit_sp)
        ld hl,(restored)
        ld a,l
        call print_dec3
        ld hl,(restored)
        dec hl
        ld a,h
        or l
        ld hl,msg_restored
        jr nz,fi_plural
        ld hl,msg_restored_one
fi_plural:
        call print_line
        ld a,(src_drive)
        call select_drive
        ex af,af'
        pop af
        ex af,af'
        exx
        pop hl
        pop de
        pop bc
        exx
        pop ix
        ld bc,(restored)
        ret

; Errors before the first entry end the run at once.
fatal:                                  ; HL = message
        call print_line_indented
        jr finish

; ---- Drive choice: A-D picks the target, ENTER keeps the boot drive ----
choose_drive:
        ld hl,msg_drive
        call print_string
cd_release:                             ; wait until every key is up
        call scan_drive_keys
        jr nz,cd_release
cd_wait:
        call scan_drive_keys
        jr z,cd_wait
        cp 5
        jr z,cd_enter
        dec a
        ld (dst_drive),a
cd_enter:
        ld a,(dst_drive)
        add a,'A'
        call print_char
        jp print_newline

; NZ with A = 1-4 for the keys A-D, 5 for ENTER; Z when none is down.
scan_drive_keys:
        ld bc,0xFDFE                    ; A S D F G
        in a,(c)
        rra
        ld e,1
        jr nc,sk_found
        rra
        rra
        ld e,4
        jr nc,sk_found
        ld bc,0x7FFE                    ; SPACE SYM M N B
        in a,(c)
        bit 4,a
        ld e,2
        jr z,sk_found
        ld bc,0xFEFE                    ; CAPS Z X C V
        in a,(c)
        bit 3,a
        ld e,3
        jr z,sk_found
        ld bc,0xBFFE                    ; ENTER L K J H
        in a,(c)
        rra
        ld e,5
        jr nc,sk_found
        xor a
        ret
sk_found:
        ld a,e
        or a
        ret

; ---- TR-DOS calls ----
; A = drive; selects it when it is not already the current one.
; A drive other than the boot drive is set up for its disk the first time
; it is selected. Keeps BC, DE, HL and IX.
select_drive:
        push hl
        ld hl,cur_drive
        cp (hl)
        ld (hl),a
        pop hl
        ret z
        push bc
        push de
        push hl
        ld c,TR_SELECT
        call trdos_call
        ld hl,dst_configured
        ld a,(cur_drive)
        ld b,a
        ld a,(src_drive)
        cp b
        jr z,sd_done
        ld a,(hl)
        or a
        jr nz,sd_done
        inc (hl)
        ld c,TR_CONFIGURE
        call trdos_call
sd_done:
        pop hl
        pop de
        pop bc
        ret

use_source:
        push af
        ld a,(src_drive)
        call select_drive
        pop af
        ret

use_target:
        ld a,(dst_drive)
        jp select_drive

; Sector transfer: C = TR_READ or TR_WRITE, B sectors, HL memory,
; DE = logical position (track × 16 + sector).
transfer:
        ld a,e
        and 15
        push af
        srl d
        rr e
        srl d
        rr e
        srl d
        rr e
        srl d
        rr e
        ld d,e
        pop af
        ld e,a
        ; fall through
; Calls TR-DOS with the registers as set; a reported error stops the run.
; Keeps IX.
trdos_call:
        push ix
        push af
        xor a
        ld (TR_ERROR),a
        pop af
        call TRDOS
        pop ix
        ld a,(TR_ERROR)
        or a
        jp nz,fail_disk
        ret

; ---- Archive parts ----
find_parts:
        ld hl,parts
        ld b,MAX_PARTS*PART_SIZE
fp_clear:
        ld (hl),0
        inc hl
        djnz fp_clear
        xor a
fp_sector:
        ld (fp_sec),a
        ld e,a
        ld d,0
        ld b,1
        ld hl,catbuf
        ld c,TR_READ
        call use_source
        call transfer
        ld ix,catbuf
        ld b,16
fp_entry:
        ld a,(ix+0)
        or a
        jr z,fp_done                    ; the end of the catalogue
        call part_from_entry
        ld de,16
        add ix,de
        djnz fp_entry
        ld a,(fp_sec)
        inc a
        cp CAT_SECTORS
        jr c,fp_sector
fp_done:                                ; parts 0 to n-1 must all be there
        ld hl,parts
        ld b,0
fp_count:
        ld a,(hl)
        or a
        jr z,fp_counted
        ld de,PART_SIZE
        add hl,de
        inc b
        ld a,b
        cp MAX_PARTS
        jr c,fp_count
fp_counted:
        ld a,b
        ld (part_count),a
        or a
        jr nz,fp_gap
        ld hl,msg_no_archive
        jp fatal
fp_gap:                                 ; any part after the first gap?
        cp MAX_PARTS
        ret nc
        ld a,(hl)
        or a
        jr nz,fp_missing
        ld de,PART_SIZE
        add hl,de
        inc b
        ld a,b
        jr fp_gap
fp_missing:
        ld a,(part_count)
        add a,'0'
        cp '9'+1
        jr c,fp_digit
        add a,'A'-'9'-1
fp_digit:
        ld (msg_missing_digit),a
        ld hl,msg_missing
        jp fatal

; IX = a catalogue entry; records it when it is an archive part.
part_from_entry:
        push bc
        push ix
        pop hl
        ld de,part_name
        ld b,7
pe_name:
        ld a,(de)
        cp (hl)
        jr nz,pe_no
        inc de
        inc hl
        djnz pe_name
        ld a,(ix+8)
        cp 'V'
        jr nz,pe_no
        ld a,(ix+10)                    ; start = part number
        or a
        jr nz,pe_no
        ld a,(ix+9)
        cp MAX_PARTS
        jr nc,pe_no
        ld l,a                          ; parts + number × PART_SIZE
        ld h,0
        add hl,hl
        add hl,hl
        add hl,hl
        ld de,parts
        add hl,de
        ld a,(hl)
        or a
        jr nz,pe_no                     ; the first of two namesakes counts
        ld (hl),1
        inc hl
        ld a,(ix+13)                    ; sectors
        ld (hl),a
        inc hl
        ld a,(ix+11)                    ; length
        ld (hl),a
        inc hl
        ld a,(ix+12)
        ld (hl),a
        inc hl
        ld a,(ix+15)                    ; first track × 16 + first sector
        ld e,a
        ld d,0
        ex de,hl
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        ld a,(ix+14)
        and 15
        or l
        ld l,a
        ex de,hl
        ld (hl),e
        inc hl
        ld (hl),d
pe_no:
        pop bc
        ret

; ---- Archive input ----
; Fills the input buffer from the current part, moving on to the next part
; when one is used up. Sets IX and buf_avail; carry when the archive is over.
; Keeps BC, DE, HL of both sets and AF' (a literal waits there).
fill_buffer:
        push bc
        push de
        push hl
        exx
        push bc
        push de
        push hl
        exx
        ex af,af'
        push af
        ex af,af'
fb_again:
        ld hl,(part_left)
        ld a,h
        or l
        jr nz,fb_read
        ld a,(cur_part)                 ; open the next part
        ld hl,part_count
        cp (hl)
        scf
        jp z,fb_out
        inc a
        ld (cur_part),a
        dec a
        ld l,a
        ld h,0
        add hl,hl
        add hl,hl
        add hl,hl
        ld de,parts+1
        add hl,de
        ld a,(hl)
        ld (part_sectors),a
        inc hl
        ld e,(hl)
        inc hl
        ld d,(hl)
        inc hl
        ld (part_left),de
        ld e,(hl)
        inc hl
        ld d,(hl)
        ld (part_pos),de
        jr fb_again
fb_read:
        ld a,(part_sectors)
        or a
        jr nz,fb_sectors
        ld hl,0                         ; fewer sectors than its length says
        ld (part_left),hl
        jr fb_again
fb_sectors:
        ld b,IN_SECTORS                 ; n = min(buffer, part, rest of track)
        cp b
        jr nc,fb_n1
        ld b,a
fb_n1:
        ld a,(part_pos)
        and 15
        neg
        add a,16
        cp b
        jr nc,fb_n2
        ld b,a
fb_n2:
        ld a,(part_sectors)
        sub b
        ld (part_sectors),a
        ld de,(part_pos)
        ld l,b
        ld h,0
        add hl,de
        ld (part_pos),hl
        ld a,b
        ld hl,INBUF
        ld c,TR_READ
        push af
        call use_source
        call transfer
        pop af
        ld d,a                          ; bytes read: n × 256, at most part_left
        ld e,0
        ld hl,(part_left)
        or a
        sbc hl,de
        jr nc,fb_full
        add hl,de
        ex de,hl
        ld hl,0
fb_full:
        ld (part_left),hl
        ld (buf_avail),de
        ld ix,INBUF
        or a
fb_out:
        ex af,af'
        pop af
        ex af,af'
        exx
        pop hl
        pop de
        pop bc
        exx
        pop hl
        pop de
        pop bc
        ret

; A = the next archive byte; carry when the archive is over.
get_byte:
        push hl
        ld hl,(buf_avail)
        ld a,h
        or l
        jr nz,gb_have
        call fill_buffer
        jr c,gb_eof
        ld hl,(buf_avail)
gb_have:
        dec hl
        ld (buf_avail),hl
        pop hl
        ld a,(ix+0)
        inc ix
        or a
        ret
gb_eof:
        pop hl
        ret

; Skips packed_left bytes; carry when the archive ends first.
skip_packed:
        ld hl,(packed_left)
        ld a,h
        or l
        ret z
        ld hl,(buf_avail)
        ld a,h
        or l
        jr nz,sp_have
        call fill_buffer
        ret c
        ld hl,(buf_avail)
sp_have:
        ld de,(packed_left)             ; k = min(packed_left, buf_avail)
        or a
        sbc hl,de
        jr nc,sp_part
        add hl,de
        ex de,hl
        ld hl,0
sp_part:
        ld (buf_avail),hl
        add ix,de
        ld hl,(packed_left)
        or a
        sbc hl,de
        ld (packed_left),hl
        jr skip_packed

; ---- Entry header ----
; Reads 22 bytes into hdr; carry when the archive ended before the first,
; and the run stops when it ends inside them.
read_header:
        ld hl,hdr
        ld b,22
        call get_byte
        ret c
        jr rh_store
rh_next:
        call get_byte
        jp c,fail_archive_end
rh_store:
        ld (hl),a
        inc hl
        djnz rh_next
        or a
        ret

; Z when the header holds only what a writer produces; sets data_length.
check_header:
        ld hl,(hdr_length)
        ld a,(hdr_type)
        cp 'B'
        jr nz,ch_n
        ld hl,(hdr_start)
        ld de,4
        add hl,de
ch_n:                                   ; sectors that n bytes fill
        ld e,h
        ld d,0
        ld a,l
        or a
        jr z,ch_exact
        inc de
ch_exact:
        ld a,(hdr_sectors)
        or a
        jr z,ch_bad
        cp e
        jr nz,ch_by_sectors
        ld a,d
        or a
        jr z,ch_length
ch_by_sectors:
        ld a,(hdr_sectors)
        ld h,a
        ld l,0
ch_length:
        ld (data_length),hl
        ld a,(hdr_text)
        cp 2
        jr nc,ch_bad
        ld de,(hdr_packed)
        ld a,(hdr_method)
        or a
        jr nz,ch_imploded
        sbc hl,de                       ; stored: packed_size = data_length
        ret
ch_imploded:
        cp 3
        ret nz
        ex de,hl                        ; packed_size < data_length
        or a
        sbc hl,de
        jr nc,ch_bad
        xor a
        ret
ch_bad:
        or 1
        ret

; Carry when the entry does not fit on the target disk.
check_room:
        ld a,(hdr_sectors)
        ld e,a
        ld d,0
        ld hl,(info+INFO_FREE_CNT)
        or a
        sbc hl,de
        ret c
        ld hl,(free_pos)
        add hl,de
        ld de,MAX_POSITION+1
        or a
        sbc hl,de
        ccf
        ret

; ---- Target disk ----
load_target_info:
        ld hl,info
        ld de,INFO_SECTOR
        ld bc,256*1+TR_READ
        call use_target
        call transfer
        ld a,(info+INFO_ID)
        cp TRDOS_ID
        ld hl,msg_not_trdos
        jp nz,fatal
        ; fall through
; free_pos = the disk's first free track × 16 + first free sector.
take_free_pos:
        ld a,(info+INFO_FREE_TRK)
        ld l,a
        ld h,0
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        ld a,(info+INFO_FREE_SEC)
        and 15
        or l
        ld l,a
        ld (free_pos),hl
        ret

; Adds the entry to the target's catalogue and updates its disk-info sector.
catalogue_entry:
        ld a,(info+INFO_FILES)          ; catalogue sector files / 16
        push af
        rrca
        rrca
        rrca
        rrca
        and 7
        ld e,a
        ld d,0
        ld hl,catbuf
        ld bc,256*1+TR_READ
        push de
        call use_target
        call transfer
        pop de
        pop af
        and 15                          ; the entry: catbuf + (files % 16) × 16
        add a,a
        add a,a
        add a,a
        add a,a
        ld l,a
        ld h,catbuf/256
        push de
        ex de,hl
        ld hl,hdr
        ld bc,14
        ldir
        ld hl,(free_pos)
        ld a,l
        and 15
        ld (de),a                       ; first sector
        inc de
        ld b,4
ce_track:
        srl h
        rr l
        djnz ce_track
        ld a,l
        ld (de),a                       ; first track
        pop de
        ld hl,catbuf
        ld bc,256*1+TR_WRITE
        call transfer
        ld a,(hdr_sectors)              ; the disk-info sector
        ld e,a
        ld d,0
        ld hl,(free_pos)
        add hl,de
        ld (free_pos),hl
        ld a,l
        and 15
        ld (info+INFO_FREE_SEC),a
        ld b,4
ce_free:
        srl h
        rr l
        djnz ce_free
        ld a,l
        ld (info+INFO_FREE_TRK),a
        ld hl,info+INFO_FILES
        inc (hl)
        ld hl,(info+INFO_FREE_CNT)
        or a
        sbc hl,de
        ld (info+INFO_FREE_CNT),hl
        ld hl,info
        ld de,INFO_SECTOR
        ld bc,256*1+TR_WRITE
        jp transfer

; ---- Output sectors ----
; The ring's pages are written a track at a time: an entry starts in the
; ring at page (its first sector mod 16), so every 4 KB boundary of the ring
; falls on a track boundary of the target, and the pages are written when
; the output crosses one (and at the entry's end). In the 8 KB mode the half
; just written stays in the ring as the dictionary while the other fills.

; HL = the start of a page of the ring that is full. Adds it to the CRC,
; writes the pages waiting when it ends a quarter track run, and returns HL
; at the next page, wrapped to the ring's start at the ring's end. Keeps
; every other register of both sets.
page_full:
        push af
        push bc
        push de
        push ix
        exx
        push bc
        push de
        push hl
        exx
        ld b,0
        call crc_block
        inc h
        ld a,h
        and 15
        call z,write_pages
        exx
        pop hl
        pop de
        pop bc
        exx
        pop ix
        pop de
        pop bc
        ld a,h
ring_end_1:
        cp RING_END_8K
        jr nz,pf_kept
        ld h,RING_HI
pf_kept:
        ld a,h
        and 15
        jr nz,pf_out
        ld a,h
        ld (write_from),a
pf_out:
        pop af
        ret

; H = one past the last page to write: writes the pages from write_from
; on as the entry's next sectors, in one call. Keeps HL.
write_pages:
        ld a,(write_from)
        ld c,a
        ld a,h
        sub c
        ret z
        push hl
        ld b,a
        ld h,c
        ld l,0
        ld de,(dst_pos)
        push bc
        ld c,TR_WRITE
        call use_target
        call transfer
        pop bc
        ld e,b
        ld d,0
        ld hl,(dst_pos)
        add hl,de
        ld (dst_pos),hl
        ld a,(sectors_done)
        add a,b
        ld (sectors_done),a
        call show_progress
        pop hl
        ret

; Prints sectors_done / sectors as a percentage over the previous one.
show_progress:
        ld a,(sectors_done)
        ld l,a
        ld h,0
        ld d,h
        ld e,l
        add hl,hl                       ; × 100 = × 64 + × 32 + × 4
        add hl,hl
        push hl
        add hl,hl
        add hl,hl
        add hl,hl
        push hl
        add hl,hl
        pop de
        add hl,de
        pop de
        add hl,de
        ld a,(hdr_sectors)
        call divide
        ld a,8
        call print_char
        ld a,8
        call print_char
        ld a,8
        call print_char
        ld a,8
        call print_char
        ld a,l
        call print_dec3
        ld a,'%'
        jp print_char

; The entry's end: HL = the ring address after its last byte. A partial
; last page is added to the CRC and zero-filled, and the pages still
; waiting are written.
finish_page:
        ld a,l
        or a
        jp z,write_pages                ; the last page was full
        ld b,a
        push hl
        ld l,0
        call crc_block
        pop hl
fp_zero:
        ld (hl),0
        inc l
        jr nz,fp_zero
        inc h
        jp write_pages

; HL = where the entry starts in the ring: at page (dst_pos mod 16).
ring_start:
        ld a,(dst_pos)
        and 15
        add a,RING_HI
        ld (write_from),a
        ld h,a
        ld l,0
        ret

; ---- CRC-32 ----
; Advances crc over B bytes at HL (B = 0: 256) with four byte tables: eight
; bytes a round, the table pages walked up for one byte and down for the
; next (so H needs no reload), and the register that takes each result byte
; moving round with them, so that nothing is copied; the rest one by one.
crc_block:
        push hl
        ld a,b
        push hl
        exx
        pop hl
        ld c,a                          ; C' = bytes to go
        exx
        ld bc,(crc)
        ld de,(crc+2)
        ld h,CRC0/256
        exx
        ld a,c
        or a
        ld b,32                         ; 256 bytes: 32 rounds
        jr z,cb_group
        rrca
        rrca
        rrca
        and 31
        jp z,cb_rest
        ld b,a
cb_group:                               ; data in the alternate set
        ld a,(hl)
        inc l
        exx
        xor c
        ld l,a
        ld a,(hl)
        xor b
        ld c,a
        inc h
        ld a,(hl)
        xor e
        ld b,a
        inc h
        ld a,(hl)
        xor d
        ld e,a
        inc h
        ld d,(hl)
        exx
        ld a,(hl)
        inc l
        exx
        xor c
        ld l,a
        ld c,(hl)
        dec h
        ld a,(hl)
        xor d
        ld d,a
        dec h
        ld a,(hl)
        xor e
        ld e,a
        dec h
        ld a,(hl)
        xor b
        ld b,a
        exx
        ld a,(hl)
        inc l
        exx
        xor b
        ld l,a
        ld a,(hl)
        xor e
        ld b,a
        inc h
        ld a,(hl)
        xor d
        ld e,a
        inc h
        ld a,(hl)
        xor c
        ld d,a
        inc h
        ld c,(hl)
        exx
        ld a,(hl)
        inc l
        exx
        xor b
        ld l,a
        ld b,(hl)
        dec h
        ld a,(hl)
        xor c
        ld c,a
        dec h
        ld a,(hl)
        xor d
        ld d,a
        dec h
        ld a,(hl)
        xor e
        ld e,a
        exx
        ld a,(hl)
        inc l
        exx
        xor e
        ld l,a
        ld a,(hl)
        xor d
        ld e,a
        inc h
        ld a,(hl)
        xor c
        ld d,a
        inc h
        ld a,(hl)
        xor b
        ld c,a
        inc h
        ld b,(hl)
        exx
        ld a,(hl)
        inc l
        exx
        xor e
        ld l,a
        ld e,(hl)
        dec h
        ld a,(hl)
        xor b
        ld b,a
        dec h
        ld a,(hl)
        xor c
        ld c,a
        dec h
        ld a,(hl)
        xor d
        ld d,a
        exx
        ld a,(hl)
        inc l
        exx
        xor d
        ld l,a
        ld a,(hl)
        xor c
        ld d,a
        inc h
        ld a,(hl)
        xor b
        ld c,a
        inc h
        ld a,(hl)
        xor e
        ld b,a
        inc h
        ld e,(hl)
        exx
        ld a,(hl)
        inc l
        exx
        xor d
        ld l,a
        ld d,(hl)
        dec h
        ld a,(hl)
        xor e
        ld e,a
        dec h
        ld a,(hl)
        xor b
        ld b,a
        dec h
        ld a,(hl)
        xor c
        ld c,a
        exx
        dec b
        jp nz,cb_group
cb_rest:
        ld a,c
        and 7
        jr z,cb_done
        ld b,a
cb_loop:
        ld a,(hl)
        inc l                           ; a block never leaves its page
        exx
        xor c
        ld l,a
        ld a,(hl)
        xor b
        ld c,a
        inc h
        ld a,(hl)
        xor e
        ld b,a
        inc h
        ld a,(hl)
        xor d
        ld e,a
        inc h
        ld d,(hl)
        ld h,CRC0/256
        exx
        djnz cb_loop
cb_done:
        exx
        ld (crc),bc
        ld (crc+2),de
        pop hl
        ret

; Z when crc equals the header's.
crc_matches:
        ld hl,crc
        ld de,hdr_crc
        ld b,4
cm_cmp:
        ld a,(de)
        cp (hl)
        ret nz
        inc hl
        inc de
        djnz cm_cmp
        ret

; ---- Stored entries ----
; Block copies from the input buffer into the ring, each up to the end of
; the page, of the buffer or of the entry.
decode_stored:
        ld hl,(data_length)
        ld (stored_left),hl
        ld a,RING_END_8K
        ld (ring_end_1+1),a
        call ring_start
ds_loop:
        push hl
        ld hl,(buf_avail)
        ld a,h
        or l
        jr nz,ds_have
        call fill_buffer
        jp c,fail_archive_end
        ld hl,(buf_avail)
ds_have:
        ld de,(stored_left)             ; HL = min(buf_avail, stored_left)
        or a
        sbc hl,de
        add hl,de
        jr c,ds_min
        ex de,hl
ds_min:
        pop de                          ; DE = the ring
        xor a                           ; BC = min(HL, room to the page's end)
        sub e
        ld c,a
        ld b,0
        jr nz,ds_room
        inc b
ds_room:
        or a
        sbc hl,bc
        add hl,bc
        jr nc,ds_n
        ld b,h
        ld c,l
ds_n:
        ld hl,(buf_avail)
        or a
        sbc hl,bc
        ld (buf_avail),hl
        ld hl,(stored_left)
        sbc hl,bc
        ld (stored_left),hl
        push ix
        pop hl
        ldir
        push hl
        pop ix
        ex de,hl
        ld a,l
        or a
        jr nz,ds_more
        dec h
        call page_full
ds_more:
        ld de,(stored_left)
        ld a,d
        or e
        jr nz,ds_loop
        call finish_page
        ld hl,0
        ld (packed_left),hl
        jp entry_done

; A = the next 8 bits of the stream, in stream order (uses B and E).
peek8   macro
        ld e,c
        ld a,(de)
        inc d
        ld e,(hl)
        ld b,a
        ld a,(de)
        or b
        dec d
        endm

; ---- Imploded entries ----
; The window is two stream bytes as they are, C the first and (HL) the
; next, and a bit offset k in D, which is a page of the shift tables at
; SHT: page SHT + 2k holds x >> k, the page after it x << (8 - k). The next
; 8 bits are then two look-ups and an OR, taking n bits adds 2n to D, and
; D passing SHT + 16 moves on a byte: no bit is shifted one by one. The
; code tables are in stream order with their lengths doubled. IXL counts
; the bytes that may be taken without a check (dc_reserve holds the rest):
; the end of the buffer or of the stream comes to adv_slow. Two bytes are
; fetched ahead, and past the stream zero bytes.
;
; Register use while decoding:
;   C   the window's first byte     HL  the address of its second
;   D   the shift table page        E, B, A  scratch
;   IXL bytes to go before a check
;   HL' output pointer in the ring, DE' bytes left in the entry,
;   BC' a match's distance parts and length
;   IY  never touched (the ROM's interrupt routine needs it).
decode_imploded:
        call set_mode
        ld hl,(hdr_packed)
        ld (packed_left),hl
        xor a
        ld (overfetch),a
        ld (overrun),a
        call ring_start
        push hl
        exx
        ld de,(data_length)
        pop hl
        exx
        ld (dc_ix),ix                   ; the stream's first byte
        ld hl,0
        ld (dc_reserve),hl
        ld d,SHT
        call dc_fetch
        call advance
dc_token:
        ld e,c                          ; the flag bit: 1 literal, 0 match
        ld a,(de)
        rra
        jp nc,dc_match
        inc d
        inc d
        bit 5,d
        call nz,cross
dc_literal:
        jp dc_lit_raw                   ; dc_lit_coded in the 8 KB mode
dc_lit_raw:                             ; 8 raw bits
        peek8                           ; A = the next 8 bits
        dec ixl                         ; the next byte
        jp z,dc_adv_1
        ld c,(hl)
        inc hl
dc_back_1:
dc_put:
        exx
        ld (hl),a
        inc l
        call z,page_full
        dec de
        ld a,d
        or e
        exx
        jp nz,dc_token
        jp dc_decoded

dc_lit_coded:                           ; the literal code
        peek8                           ; A = the next 8 bits
        ld b,d
        ld e,a
        ld d,LITL/256
        ld a,(de)
        or a
        jr z,dc_lit_long
        add a,b
        ld b,a
        inc d
        ld a,(de)
        ld d,b
        ld e,a
        ld a,d
        cp SHT+16
        jr c,dc_back_2                ; still in this byte
        sub 16
        ld d,a
        dec ixl                         ; on to the next
        jp z,dc_adv_2
        ld c,(hl)
        inc hl
dc_back_2:
        ld a,e
        jp dc_put
dc_lit_long:
        ld a,b
        ld (dc_page),a
        ld de,LITSORT
        ld (sd_sorted),de
        ld de,lit_counts
        call slow_decode
        ld e,a
        ld a,(dc_page)
        ld d,a
        ld a,e
        jp dc_put

dc_match:                               ; A = the flag's look-up shifted:
        ld b,a                          ; with the second byte's part, the
        inc d                           ; 8 bits after the flag bit
        ld e,(hl)
        ld a,(de)
        dec d
        rrca
        or b
dc_low_mask:
        and 0x3F                        ; low bits of distance - 1, in C'
        exx
        ld c,a
        exx
        ld a,d
dc_low_bits:
        add a,2*(1+6)                   ; the flag bit and the low bits
        ld d,a
        cp SHT+16
        jr c,dc_back_3                ; still in this byte
        sub 16
        ld d,a
        dec ixl                         ; on to the next
        jp z,dc_adv_3
        ld c,(hl)
        inc hl
dc_back_3:
        peek8                           ; A = the next 8 bits
        ld b,d                          ; distance code: at most 8 bits
        ld e,a
        ld d,DISTL/256+1                ; its value (to B'), then its length
        ld a,(de)
        exx
        ld b,a
        exx
        dec d
        ld a,(de)
        add a,b
        ld d,a
        cp SHT+16
        jr c,dc_back_4                ; still in this byte
        sub 16
        ld d,a
        dec ixl                         ; on to the next
        jp z,dc_adv_4
        ld c,(hl)
        inc hl
dc_back_4:
        exx
dc_dist:
        jp dc_dist_6                    ; dc_dist_7 in the 8 KB mode
dc_dist_7:                              ; distance - 1 = high << 7 | low
        ld a,b
        srl a
        ld (m_dist1+1),a
        ld a,c
        jr nc,dc_dist_low
        or 0x80
dc_dist_low:
        ld (m_dist1),a
        exx
        jr dc_length
dc_dist_6:                              ; distance - 1 = high << 6 | low,
        ld a,b                          ; the high value rotated right by 2
        and 0x3F                        ; in the table already
        ld (m_dist1+1),a
        ld a,b
        and 0xC0
        or c
        ld (m_dist1),a
        exx
dc_length:
        peek8                           ; A = the next 8 bits
        ld b,d                          ; length code
        ld e,a
        ld d,LENL/256
        ld a,(de)
        or a
        jr z,dc_len_long
        add a,b
        ld b,a
        inc d
        ld a,(de)
        ld d,b
        ld e,a
        ld a,d
        cp SHT+16
        jr c,dc_back_5                ; still in this byte
        sub 16
        ld d,a
        dec ixl                         ; on to the next
        jp z,dc_adv_5
        ld c,(hl)
        inc hl
dc_back_5:
        ld a,e
dc_len_have:
        cp 63
        jr z,dc_len_escape
dc_min_1:
        add a,2                         ; + min_match (carry clear after it)
        exx
        ld c,a
        ld b,0
dc_copy:                                ; BC' = the length, carry clear
        ; The match: BC bytes from m_dist1 + 1 back, in the alternate set:
        ; HL = output pointer, DE = bytes left. The match is cut at the bytes
        ; left in the entry.
        ex de,hl
        sbc hl,bc
        jr c,cm_over
cm_fits:
        push hl                         ; bytes left after it
        ld hl,(m_dist1)                 ; source = output - distance, in
        ld a,e                          ; the ring
        scf
        sbc a,l
        ld l,a
        ld a,d
        sbc a,h
ring_mask:
        and 0x1F
        or RING_HI
        ld h,a
        ; The common case in one block copy: shorter than 256 (longer ones
        ; come from dc_copy_wide), the output stays inside its page and the
        ; source inside its own.
        ld a,e
        add a,c
        jr c,cm_long
        ld a,l
        add a,c
        jr c,cm_long
        ldir
        ex de,hl
        pop de
        ld a,d
        or e
        exx
        jp nz,dc_token
        jp dc_decoded
dc_len_long:
        ld a,b
        ld (dc_page),a
        ld de,LENSORT
        ld (sd_sorted),de
        ld de,len_counts
        call slow_decode
        ld e,a
        ld a,(dc_page)
        ld d,a
        ld a,e
        jp dc_len_have
dc_len_escape:                          ; 8 raw bits more
        peek8                           ; A = the next 8 bits
        dec ixl                         ; the next byte
        jp z,dc_adv_6
        ld c,(hl)
        inc hl
dc_back_6:
dc_min_2:
        add a,2+63
        exx
        ld c,a
        ld a,0
        adc a,a                         ; (carry clear after it)
        ld b,a
        jp z,dc_copy
        ; fall through: 256 bytes or more
dc_copy_wide:                           ; page by page
        ex de,hl
        sbc hl,bc
        jp c,cm_over
cm_wide_fits:
        push hl                         ; bytes left after it
        ld hl,(m_dist1)                 ; the source, as below
        ld a,e
        scf
        sbc a,l
        ld l,a
        ld a,d
        sbc a,h
ring_mask_wide:
        and 0x1F
        or RING_HI
        ld h,a
        jp cm_long
cm_over:                                ; cut at the entry's end
        add hl,bc
        ld b,h
        ld c,l
        ld hl,0
        ld a,1
        ld (overrun),a
        or b
        jp nz,cm_wide_fits
        jp cm_fits
cm_long:                                ; page by page
        ex de,hl
        ex (sp),hl
        ld (m_left_after),hl
        pop hl
cm_loop:                                ; HL = dst, DE = src, BC = bytes to copy
        push bc
        xor a                           ; room to the page's end
        sub l
        ld c,a
        ld b,0
        jr nz,cm_room
        inc b
cm_room:
        push hl                         ; room to the ring's end for the source
ring_end_2:
        ld h,RING_END_8K
        ld l,0
        or a
        sbc hl,de
        sbc hl,bc
        jr nc,cm_src_ok
        add hl,bc
        ld b,h
        ld c,l
cm_src_ok:
        pop hl
        ex (sp),hl                      ; HL = bytes to copy, (sp) = dst
        or a
        sbc hl,bc
        jr nc,cm_k
        add hl,bc
        ld b,h
        ld c,l
        ld hl,0
cm_k:
        ex (sp),hl                      ; (sp) = bytes left after this piece
        ex de,hl
        ldir
        ex de,hl
        ld a,d
ring_end_3:
        cp RING_END_8K
        jr nz,cm_src_in
        ld d,RING_HI
cm_src_in:
        ld a,l
        or a
        jr nz,cm_page_open
        dec h
        call page_full
cm_page_open:
        pop bc
        ld a,b
        or c
        jr nz,cm_loop
        ld de,(m_left_after)
        ld a,d
        or e
        exx
        jp nz,dc_token
        jp dc_decoded

; The entry is complete: the unfetched bytes go back to the input, IX to
; the first of them, and the checks get H = the next 8 bits in stream
; order and C = the bits left of the fetched byte.
dc_decoded:
        push hl
        ld a,ixl
        dec a
        ld e,a
        ld a,d
        ld d,0
        ld hl,(dc_reserve)
        add hl,de
        ld d,a
        ex de,hl
        push hl
        ld hl,(buf_avail)
        add hl,de
        ld (buf_avail),hl
        ld hl,(packed_left)
        add hl,de
        ld (packed_left),hl
        pop de
        ld d,a                          ; the page again
        pop hl
        ld ix,(dc_ix)
        ld a,(overfetch)
        or a
        jr nz,dc_ix_set
        push hl
        inc hl
        push hl
        pop ix
        pop hl
dc_ix_set:
        ld a,d
        sub SHT
        rrca
        ld b,a
        push bc
        peek8                           ; A = the next 8 bits
        ld h,a
        pop bc
        ld a,8
        sub b
        ld c,a
        ; fall through
dc_checks:
        ; Where the tokens ended: with o zero bytes fetched past the stream,
        ; the window's first 8 + C - 8 × o bits are stream bits not used.
        ld a,(overfetch)
        cp 2
        jr c,dc_within
        ld a,c                          ; o = 2: more bits used than there are
        cp 8
        jp c,fail_stream_end
dc_within:
        ld a,(overrun)
        or a
        jp nz,fail_overrun
        ld de,(packed_left)             ; stream bytes never fetched
        ld a,d
        or e
        jp nz,fail_extra
        ld a,(overfetch)
        cp 1
        jp c,fail_extra                 ; o = 0: a whole byte is left
        jr nz,dc_closed                 ; o = 2, C = 8: it ended on a byte's end
        ld a,c
        cp 8
        jp z,fail_extra
        ld b,a                          ; the C bits left: a 1, then zeros
        xor a
dc_mask:
        scf
        rla
        djnz dc_mask
        and h
        cp 1
        jp nz,fail_closing
dc_closed:
        exx
        push hl
        exx
        pop hl
        call finish_page
        jp entry_done


; D has passed SHT + 16: back by 16, and on to the next byte. Keeps A.
cross:
        push af
        ld a,d
        sub 16
        ld d,a
        pop af
        ; fall through
; Moves on to the next byte. Keeps A, B, DE.
advance:
        dec ixl
        jr z,adv_slow
        ld c,(hl)
        inc hl
        ret

; The counted bytes are used up: more from the reserve, or else from the
; next buffer load, or zero bytes past the stream. Keeps A, B, DE.
adv_slow:
        push af
        push de
        push hl
        ld hl,(dc_reserve)
        ld a,h
        or l
        jr z,as_fetch
        ld a,h                          ; IXL = min(reserve, 255)
        or a
        ld a,255
        jr nz,as_n
        ld a,l
as_n:
        ld ixl,a
        ld e,a
        ld d,0
        or a
        sbc hl,de
        ld (dc_reserve),hl
        pop hl
        pop de
        pop af
        ld c,(hl)
        inc hl
        ret
as_fetch:
        pop hl
        ld c,(hl)
        ld a,(overfetch)
        or a
        jr nz,as_zero
        inc hl
        ld (dc_ix),hl                   ; the first byte not fetched
as_zero:
        call dc_fetch
        pop de
        pop af
        ret

; HL = the next byte of the stream, fetched: from the buffer (loading the
; next part of the archive when it is used up) or, past the stream, a
; zero byte; the third of these means the tokens used more bits than the
; stream holds. Sets IXL and the reserve. Keeps BC, DE.
dc_fetch:
        push bc
        push de
        ld hl,(packed_left)
        ld a,h
        or l
        jr z,tf_zero
        ld ix,(dc_ix)
        ld hl,(buf_avail)
        ld a,h
        or l
        jr nz,tf_have
        call fill_buffer
        jp c,fail_archive_end
        ld hl,(buf_avail)
tf_have:                                ; n = min(buf_avail, packed_left)
        ld de,(packed_left)
        or a
        sbc hl,de
        add hl,de
        jr c,tf_min
        ex de,hl
tf_min:
        ex de,hl
        ld hl,(buf_avail)
        or a
        sbc hl,de
        ld (buf_avail),hl
        ld hl,(packed_left)
        or a
        sbc hl,de
        ld (packed_left),hl
        dec de                          ; this one is fetched now
        ld (dc_reserve),de
        push ix
        pop hl
        ld ix,1
        pop de
        pop bc
        ret
tf_zero:
        ld a,(overfetch)
        inc a
        ld (overfetch),a
        ld ix,(dc_ix)
        cp 3
        jp nc,fail_stream_end
        ld hl,zero_byte
        ld ix,1
        pop de
        pop bc
        ret

; Carry = the next bit, inverted, for the canonical walk, which keeps HL
; and BC but not D: the page waits in dc_page.
dc_bit:
        ld a,(dc_page)
        ld d,a
        ld e,c
        ld a,(de)
        inc d
        inc d
        bit 5,d
        call nz,cross
        ld e,a
        ld a,d
        ld (dc_page),a
        ld a,e
        rra
        ccf
        ret

; The shift tables: page SHT + 2k holds x >> k, the page after it
; x << (8 - k), each page made from its neighbour by one shift.
build_shifts:
        ld hl,SHT*256
bs_id:                                  ; k = 0: x, and 0
        ld (hl),l
        inc h
        ld (hl),0
        dec h
        inc l
        jr nz,bs_id
        ld de,SHT*256                   ; x >> k from x >> (k - 1)
        ld h,SHT+2
bs_right:
        ld a,(de)
        srl a
        ld (hl),a
        inc e
        inc l
        jr nz,bs_right
        inc d
        inc d
        inc h
        inc h
        ld a,h
        cp SHT+16
        jr c,bs_right
        ld h,SHT+15                     ; k = 7: x << 1
bs_left7:
        ld a,l
        add a,a
        ld (hl),a
        inc l
        jr nz,bs_left7
        ld d,SHT+15                     ; x << (8 - k) from x << (7 - k)
        ld h,SHT+13
bs_left:
        ld a,(de)
        add a,a
        ld (hl),a
        inc e
        inc l
        jr nz,bs_left
        dec d
        dec d
        dec h
        dec h
        ld a,h
        cp SHT+3
        jr nc,bs_left
        ret

dc_adv_1:
        call adv_slow
        jp dc_back_1
dc_adv_2:
        call adv_slow
        jp dc_back_2
dc_adv_3:
        call adv_slow
        jp dc_back_3
dc_adv_4:
        call adv_slow
        jp dc_back_4
dc_adv_5:
        call adv_slow
        jp dc_back_5
dc_adv_6:
        call adv_slow
        jp dc_back_6

; The canonical walk for codes longer than 8 bits: DE = the tree's counts
; (index 1 to 16), sd_sorted = its values in code order. Bits are inverted
; as they are read: each code is the complement of the canonical code of
; the same lengths. Returns the value in A.
slow_decode:
        ld (sd_counts),de
        ld de,0
        ld (sd_code),de
        ld (sd_first),de
        ld (sd_index),de
        ld a,1
        ld (sd_len),a
sd_bit:
        call dc_bit
        push hl
        push bc
        ld hl,(sd_code)                 ; code = code × 2 + bit
        adc hl,hl
        ld (sd_code),hl
        ld de,(sd_counts)
        ld a,(sd_len)
        add a,e
        ld e,a
        adc a,d
        sub e
        ld d,a
        ld a,(de)                       ; count of this length
        ld c,a
        ld b,0
        ld de,(sd_first)
        or a
        sbc hl,de                       ; code - first
        push hl
        or a
        sbc hl,bc
        pop hl
        jr c,sd_found
        ld hl,(sd_index)                ; index += count
        add hl,bc
        ld (sd_index),hl
        ld hl,(sd_first)                ; first = (first + count) × 2
        add hl,bc
        add hl,hl
        ld (sd_first),hl
        pop bc
        pop hl
        ld a,(sd_len)
        inc a
        ld (sd_len),a
        cp 17
        jr c,sd_bit
        xor a                           ; cannot happen: every code is complete
        ret
sd_found:
        ld de,(sd_index)
        add hl,de
        ld de,(sd_sorted)
        add hl,de
        ld a,(hl)
        pop bc
        pop hl
        ret


; ---- Mode of an imploded entry ----
; 8 KB mode: text_flag 1 and data_length 5632 or more; else 4 KB mode.
set_mode:
        ld a,(hdr_text)
        or a
        ld a,1                          ; preset 1: binary, 4 KB mode
        jr z,sm_4k
        ld hl,(data_length)
        ld de,5632
        or a
        sbc hl,de
        ld a,3                          ; preset 3: text below 5632 bytes
        jr c,sm_4k
        ld a,2
        ld (want_preset),a
        ld a,0x1F
        ld (ring_mask+1),a
        ld (ring_mask_wide+1),a
        ld hl,dc_lit_coded              ; coded literals, 7 low bits of
        ld a,0x7F                       ; distance - 1, min_match 3
        ld bc,dc_dist_7
        ld de,256*3+2*(1+7)
        call sm_set
        ld a,RING_END_8K
        jr sm_ring
sm_4k:
        ld (want_preset),a
        ld a,0x0F
        ld (ring_mask+1),a
        ld (ring_mask_wide+1),a
        ld hl,dc_lit_raw                ; raw literals, 6 low bits,
        ld a,0x3F                       ; min_match 2
        ld bc,dc_dist_6
        ld de,256*2+2*(1+6)
        call sm_set
        ld a,RING_END_4K
        jr sm_ring
sm_set:                                 ; the decoder's mode constants
        ld (dc_literal+1),hl
        ld (dc_low_mask+1),a
        ld (dc_dist+1),bc
        ld a,e
        ld (dc_low_bits+1),a
        ld a,d
        ld (dc_min_1+1),a
        add a,63
        ld (dc_min_2+1),a
        ret
sm_ring:
        ld (ring_end_1+1),a
        ld (ring_end_2+1),a
        ld (ring_end_3+1),a
        sub RING_HI                     ; zero history over the ring in use
        ld b,a
        ld c,0
        dec bc
        ld hl,RING
        ld de,RING+1
        ld (hl),0
        ldir
        ld a,(want_preset)              ; the preset's trees, when they change
        ld hl,cur_preset
        cp (hl)
        ret z
        ld (hl),a
        dec a                           ; descriptions: distance, then length
        add a,a
        add a,a
        ld e,a
        ld d,0
        ld hl,preset_descriptions
        add hl,de
        ld e,(hl)
        inc hl
        ld d,(hl)
        inc hl
        push hl
        ex de,hl
        call expand_description
        ld hl,DISTL
        ld de,dist_counts
        ld bc,DISTSORT
        ld a,64
        call build_tree
        pop hl
        ld e,(hl)
        inc hl
        ld d,(hl)
        ex de,hl
        call expand_description
        ld hl,LENL
        ld de,len_counts
        ld bc,LENSORT
        ld a,64
        call build_tree
        ; The decoder looks codes up by the next 8 bits in stream order, and
        ; takes n bits by adding 2n to its page register: the tables go into
        ; that order, their lengths doubled.
        ld hl,DISTL
        call wire_order
        ld a,(want_preset)
        cp 2
        jr z,sm_wire_len
        ld hl,DISTL+0x100               ; the 4 KB mode's high values,
sm_rotate:                              ; rotated right by 2
        rrc (hl)
        rrc (hl)
        inc l
        jr nz,sm_rotate
sm_wire_len:
        ld hl,LENL
        ; fall through
; HL = the lengths page of a table (its values page follows): entry x
; changes places with entry y, x with its bits in reverse order, and every
; length is doubled.
wire_order:
        ld c,0
wo_entry:
        ld a,c
        ld b,8
wo_reverse:
        rra
        rl e
        djnz wo_reverse
        ld a,e                          ; y
        cp c
        jr c,wo_next                    ; y < x: swapped already
        jr z,wo_next
        ld l,c                          ; swap T[x] and T[y], both pages
        ld b,(hl)
        ld l,a
        ld a,(hl)
        ld (hl),b
        ld l,c
        ld (hl),a
        inc h
        ld b,(hl)
        ld l,e
        ld a,(hl)
        ld (hl),b
        ld l,c
        ld (hl),a
        dec h
wo_next:
        inc c
        jr nz,wo_entry
        ld l,0
wo_double:
        sla (hl)
        inc l
        jr nz,wo_double
        ret


; ---- Code tables ----
; Expands the tree description at HL into 64 bit lengths at tree_lengths:
; each byte is a group of (high nibble + 1) values of (low nibble + 1) bits.
; A group that would pass the 64th value is cut there.
expand_description:
        ld de,tree_lengths
        ld c,64                         ; values still to fill
ed_group:
        ld a,(hl)
        inc hl
        ld b,a
        and 15
        inc a
        ex af,af'
        ld a,b
        rrca
        rrca
        rrca
        rrca
        and 15
        inc a
        ld b,a
        ex af,af'
ed_value:
        ld (de),a
        inc de
        dec c
        ret z
        djnz ed_value
        jr ed_group

; Builds a decoding table from bit lengths: A = n values (0 = 256) whose
; lengths are at tree_lengths (n = 64) or literal_lengths (n = 256);
; HL = the lengths page of the table (its values page follows it),
; DE = 17 counters (index = bit length), BC = the values in code order.
; Codes of 8 bits or less fill the table; the entries of longer codes keep
; length 0 and send the decoder to the canonical walk.
build_tree:
        ld (bt_table),hl
        ld (bt_counts),de
        ld (bt_sorted),bc
        ld (bt_n),a
        ld hl,tree_lengths
        or a
        jr nz,bt_src
        ld hl,literal_lengths
bt_src:
        ld (bt_lengths),hl
        ld h,d                          ; counters to zero
        ld l,e
        ld b,17
bt_zero:
        ld (hl),0
        inc hl
        djnz bt_zero
        ld hl,(bt_lengths)              ; count each bit length
        ld a,(bt_n)
        ld b,a
bt_count:
        ld a,(hl)
        inc hl
        push hl
        ld hl,(bt_counts)
        add a,l
        ld l,a
        adc a,h
        sub l
        ld h,a
        inc (hl)
        pop hl
        djnz bt_count
        ld hl,(bt_counts)               ; offsets of each length in code order
        ld de,bt_offsets
        xor a
        ld b,17
bt_offs:
        ld (de),a
        add a,(hl)
        inc hl
        inc de
        djnz bt_offs
        ld hl,(bt_lengths)              ; values sorted by length, then value
        ld c,0
        ld a,(bt_n)
        ld b,a
bt_sort:
        push bc
        push hl
        ld a,(hl)
        ld hl,bt_offsets
        add a,l
        ld l,a
        adc a,h
        sub l
        ld h,a
        ld a,(hl)
        inc (hl)
        ld hl,(bt_sorted)
        add a,l
        ld l,a
        adc a,h
        sub l
        ld h,a
        ld (hl),c
        pop hl
        pop bc
        inc hl
        inc c
        djnz bt_sort
        ld hl,(bt_table)                ; every entry starts as a long code
        ld b,0
bt_clear:
        ld (hl),0
        inc l
        djnz bt_clear
        ; fill: q = sum of the spans so far; a value of length L with
        ; span 2^(8-L) owns the entries 256 - span - q to 255 - q.
        ld hl,0
        ld (bt_q),hl
        ld hl,(bt_sorted)
        ld (bt_next),hl
        ld a,1
        ld (bt_len),a
        ld a,128
        ld (bt_span),a
bt_length:
        ld hl,(bt_counts)
        ld a,(bt_len)
        add a,l
        ld l,a
        adc a,h
        sub l
        ld h,a
        ld a,(hl)
        or a
        jr z,bt_length_done
        ld b,a
bt_value:
        push bc
        ld hl,(bt_next)
        ld c,(hl)                       ; the value
        inc hl
        ld (bt_next),hl
        ld a,(bt_span)
        ld b,a
        ld hl,(bt_q)
        ld a,l
        add a,b
        ld l,a
        ld a,h
        adc a,0
        ld h,a
        ld (bt_q),hl
        ld a,l                          ; first entry = 256 - (q + span)
        neg
        ld hl,(bt_table)
        ld l,a
        ld a,(bt_len)
        ld e,a
bt_fill:
        ld (hl),e
        inc h
        ld (hl),c
        dec h
        inc l
        djnz bt_fill
        pop bc
        djnz bt_value
bt_length_done:
        ld a,(bt_span)
        srl a
        ld (bt_span),a
        ld a,(bt_len)
        inc a
        ld (bt_len),a
        cp 9
        jr c,bt_length
        ret

; Tables that never change: the decoder's shifts, CRC-32 and the literal
; code.
build_fixed_tables:
        call build_shifts
        ; CRC-32, reflected polynomial EDB88320h: entry i is the CRC of the
        ; byte i; its four bytes go to four pages
        ld ix,0                         ; IX = i
bf_crc:
        ld a,ixl
        ld l,a
        ld h,0
        ld de,0                         ; DEHL = i
        ld b,8
bf_crc_bit:
        srl d
        rr e
        rr h
        rr l
        jr nc,bf_crc_even
        ld a,d
        xor 0xED
        ld d,a
        ld a,e
        xor 0xB8
        ld e,a
        ld a,h
        xor 0x83
        ld h,a
        ld a,l
        xor 0x20
        ld l,a
bf_crc_even:
        djnz bf_crc_bit
        ld a,ixl
        ld c,l
        ld b,h
        ld l,a
        ld h,CRC0/256
        ld (hl),c
        inc h
        ld (hl),b
        inc h
        ld (hl),e
        inc h
        ld (hl),d
        inc ix
        ld a,ixl
        or a
        jr nz,bf_crc
        ld hl,LITL
        ld de,lit_counts
        ld bc,LITSORT
        xor a
        call build_tree
        ld hl,LITL
        jp wire_order

; ---- Screen ----
print_char:                             ; A, shown as "?" unless printable
        cp 8
        jr z,print_raw
        cp 32
        jr c,pc_odd
        cp 128
        jr c,print_raw
pc_odd:
        push af
        ld a,'?'
        call print_raw
        pop af
        ret

print_raw:                              ; A as it is
        push af
        push bc
        push de
        push hl
        push ix
        rst 16
        pop ix
        pop hl
        pop de
        pop bc
        pop af
        ret

print_string:                           ; HL = text ending with 0
        ld a,(hl)
        or a
        ret z
        call print_char
        inc hl
        jr print_string

print_newline:
        ld a,255
        ld (SCR_CT),a
        ld a,13
        jr print_raw

print_line:
        call print_string
        jr print_newline

print_line_indented:
        push hl
        ld a,' '
        call print_char
        ld a,' '
        call print_char
        pop hl
        jr print_line

; The entry's line: name, type, and the progress that follows.
print_entry_name:
        ld hl,hdr
        ld b,8
pn_name:
        ld a,(hl)
        call print_char
        inc hl
        djnz pn_name
        ld a,' '
        call print_char
        ld a,(hdr_type)
        call print_char
        ld hl,msg_progress_start
        jp print_string

; A as three characters, leading zeros as spaces.
print_dec3:
        ld l,a
        ld h,0
        ld a,10
        call divide
        push af                         ; units
        ld a,10
        call divide
        push af                         ; tens
        ld a,l                          ; hundreds
        or a
        ld c,' '
        jr z,pd_h
        add a,'0'
        ld c,'0'
        jr pd_h2
pd_h:
        ld a,' '
pd_h2:
        call print_char
        pop af
        jr nz,pd_t
        ld a,c                          ; a zero ten: "0" after a hundred
        cp '0'
        jr z,pd_t2
        ld a,' '
        jr pd_t2
pd_t:
        add a,'0'
pd_t2:
        call print_char
        pop af
        add a,'0'
        jp print_char

; HL = HL / A, A = the remainder (Z when it is 0).
divide:
        push bc
        ld c,a
        xor a
        ld b,16
dv_bit:
        add hl,hl
        rla
        jr c,dv_sub
        cp c
        jr c,dv_next
dv_sub:
        sub c
        inc l
dv_next:
        djnz dv_bit
        pop bc
        or a
        ret

; ---- Texts ----
msg_title:              defb "VELMO unpacker",0
msg_drive:              defb "Drive A-D, ENTER: this one: ",0
msg_progress_start:     defb "   0%",0
msg_ok:                 defb " ok",0
msg_restored:           defb " files restored",0
msg_restored_one:       defb " file restored",0
msg_bad_name:           defb "Name TR-DOS cannot keep: skipped",0
msg_no_archive:         defb "No archive on this disk",0
msg_missing:            defb "Archive part "
msg_missing_digit:      defb "0 missing",0
msg_not_trdos:          defb "Not a TR-DOS disk",0
msg_header:             defb "Damaged entry header",0
msg_archive_end:        defb "Archive ends early",0
msg_stream_end:         defb "Stream ends early",0
msg_crc:                defb "CRC error",0
msg_overrun:            defb "Match runs past the end",0
msg_extra:              defb "Bytes after the stream",0
msg_closing:            defb "Stream not closed",0
msg_disk_full:          defb "Disk full",0
msg_cat_full:           defb "Catalogue full",0
msg_disk_error:         defb "Disk error",0
part_name:              defb "VLMPART"

; ---- The fixed code descriptions (generated from the PC side's tables) ----
        include "zx_tables.inc"

; ---- Variables ----
exit_sp:        defw 0
entry_sp:       defw 0
src_drive:      defb 0
dst_drive:      defb 0
cur_drive:      defb 0
dst_configured: defb 0
restored:       defw 0
fp_sec:         defb 0
part_count:     defb 0
cur_part:       defb 0
part_sectors:   defb 0
part_left:      defw 0
part_pos:       defw 0
buf_avail:      defw 0
packed_left:    defw 0
overfetch:      defb 0
overrun:        defb 0
free_pos:       defw 0
dst_pos:        defw 0
write_from:     defb 0
dc_page:        defb 0
dc_reserve:     defw 0
dc_ix:          defw 0
zero_byte:      defb 0
stored_left:    defw 0
sectors_done:   defb 0
data_length:    defw 0
crc:            defs 4
want_preset:    defb 0
cur_preset:     defb 0
m_dist1:        defw 0
m_left_after:   defw 0
sd_counts:      defw 0
sd_sorted:      defw 0
sd_code:        defw 0
sd_first:       defw 0
sd_index:       defw 0
sd_len:         defb 0
bt_table:       defw 0
bt_counts:      defw 0
bt_sorted:      defw 0
bt_lengths:     defw 0
bt_next:        defw 0
bt_q:           defw 0
bt_n:           defb 0
bt_len:         defb 0
bt_span:        defb 0
lit_counts:     defs 17
len_counts:     defs 17
LENSORT:        defs 64
PART_SIZE       equ 8           ; present, sectors, length (2), position (2), spare (2)
parts:          defs MAX_PARTS*PART_SIZE
hdr:            defs 22
hdr_type        equ hdr+8
hdr_start       equ hdr+9
hdr_length      equ hdr+11
hdr_sectors     equ hdr+13
hdr_packed      equ hdr+14
hdr_crc         equ hdr+16
hdr_method      equ hdr+20
hdr_text        equ hdr+21
image_end:

; ---- Page-aligned tables and buffers below the program ----
; The boot program's CLEAR keeps BASIC and its stack below TABLES.
TABLES          equ 0x6000
CRC0            equ TABLES          ; CRC0-CRC3: the four bytes of entries
LITL            equ TABLES + 0x400  ; twice the bit length, then the value,
LITV            equ TABLES + 0x500  ; of each 8-bit look-ahead in stream
LENL            equ TABLES + 0x600  ; order (0: a longer code)
DISTL           equ TABLES + 0x800
LITSORT         equ TABLES + 0xA00
catbuf          equ TABLES + 0xB00
info            equ TABLES + 0xC00
INBUF           equ TABLES + 0xD00  ; archive input, a track at a time
IN_SECTORS      equ 16
; Work areas of the table construction, free again once it is done: the
; distance tree is built first and needs its values and counts no longer.
tree_lengths    equ catbuf
bt_offsets      equ catbuf + 64
DISTSORT        equ LENSORT
dist_counts     equ len_counts

        if INBUF + IN_SECTORS * 256 GT start
        .error "the tables and the input buffer run into the program"
        endif
        if image_end GT SHT * 256
        .error "the program runs into the shift tables"
        endif
