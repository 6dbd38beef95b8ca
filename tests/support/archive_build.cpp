#include "support/archive_build.h"

namespace velmo::testing {

Error build_entries(const char* source_name, std::uint8_t piece_sectors, EntrySink sink,
                    void* context) {
    OpenSource source;
    Error result = open_source(source_name, source_open_name(source_name), source);
    if (result != Error::none) return result;
    result = source_entries(source, piece_sectors, sink, context);
    close_source(source);
    return result;
}

Error build_archive(const char* source_name, std::uint8_t piece_sectors,
                    platform::FileHandle archive, EntryReport& report, unsigned workers) {
    OpenSource source;
    Error result = open_source(source_name, source_open_name(source_name), source);
    if (result != Error::none) return result;
    ScratchFile scratch;
    make_scratch(scratch, source.file, "");
    result = archive_entries(source, piece_sectors, archive, scratch, report, workers);
    clean_up(scratch);
    close_source(source);
    return result;
}

}  // namespace velmo::testing
