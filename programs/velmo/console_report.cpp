#include "programs/velmo/console_report.h"

#include <cstring>

#include "platform/console.h"
#include "programs/velmo/console_texts.h"

namespace velmo {

// The saving in tenths of a percent, cut, never rounded up: 553 of 1000
// bytes give 44.7 %. The product is taken in 32 bits.
void put_saving(std::uint16_t data_length, std::uint16_t count) {
    std::uint32_t q = (std::uint32_t{data_length} - count) * 1000u / data_length;
    char saving[sizeof text::kSaving];
    std::memcpy(saving, text::kSaving, sizeof saving);
    saving[text::kSavingTensAt] = q / 100 ? static_cast<char>('0' + q / 100) : ' ';
    saving[text::kSavingUnitsAt] = static_cast<char>('0' + q / 10 % 10);
    saving[text::kSavingTenthsAt] = static_cast<char>('0' + q % 10);
    put_text(saving);
}

void ConsoleReport::entry_started(const EntryHeader& header) {
    char line[sizeof text::kEntryLine];
    std::memcpy(line, text::kEntryLine, sizeof line);
    std::memcpy(line + text::kEntryNameAt, header.name, 8);
    line[text::kEntryTypeAt] = static_cast<char>(header.type);
    put_text(line);  // a 00h in the name ends the line there
}

void ConsoleReport::pass_started() {
    put_text(text::kImploding);
    put_text(text::kPercentField);
}

// Two backspaces and the tens and units digits of done × 100 / data_length.
// When done reaches data_length the figure is 100; its tens and units digits
// ("00") are shown, and the pass end overwrites the field at once.
void ConsoleReport::progress(std::uint16_t done, std::uint16_t data_length) {
    const std::uint32_t p = std::uint32_t{done} * 100u / data_length;
    const char step[4] = {'\b', '\b', static_cast<char>('0' + p / 10 % 10),
                          static_cast<char>('0' + p % 10)};
    platform::console_write(step, sizeof step);
}

void ConsoleReport::pass_ended() {
    put_text(text::kFourBackspaces);
}

void ConsoleReport::stored() {
    put_text(text::kStoredOverwrite);
}

void ConsoleReport::saving(std::uint16_t data_length, std::uint16_t count) {
    put_saving(data_length, count);
}

void ConsoleReport::entry_done() {
    put_text(text::kEntryEnd);
}

}  // namespace velmo
