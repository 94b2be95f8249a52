// A level map's name-table list file on any bytes: loaded, or refused as
// damaged with the place; never more entries than the tokens can make.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "levelmap/levelmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InstallQuietPlatform();
    const fuzzing::MemoryFile file(data, size);

    levelmap::NameTable table;
    table.Add("before", "kept");
    std::string problem;
    fuzzing::FuzzContext run;
    switch (table.Load(file.Path(), run.feedback, &problem)) {
        case levelmap::NameTable::LoadStatus::Loaded:
            if (static_cast<std::size_t>(table.Count()) > size / 2) {
                fuzzing::Fail("more entries than the bytes can hold");
            }
            break;
        case levelmap::NameTable::LoadStatus::Damaged:
            if (problem.empty() || table.Count() != 1 || table.Lookup("before").str() != "kept") {
                fuzzing::Fail("a damaged list changed the table or gave no reason");
            }
            break;
        case levelmap::NameTable::LoadStatus::Missing: fuzzing::Fail("a memory file went missing");
    }
    return 0;
}
