// The catalog's token reader and its grammar on any bytes. Tokens fit the
// reader's buffer, the end is final, and neither the tokens nor the names the
// grammar keeps can outnumber what the bytes hold.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "materials/materials.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::size_t tokens = 0;
    {
        std::istringstream stream(bytes, std::ios::in | std::ios::binary);
        materials::TokenReader reader(stream);
        while (reader.NextToken()) {
            if (std::strlen(reader.Token()) >= materials::TokenReader::kBufferSize) {
                fuzzing::Fail("a token longer than the buffer");
            }
            if (++tokens > size) {
                fuzzing::Fail("more tokens than bytes");
            }
        }
        if (reader.Token()[0] != '\0' || reader.NextToken() || !reader.StreamEnded()) {
            fuzzing::Fail("the reader did not stay at its end");
        }
    }

    std::istringstream stream(bytes, std::ios::in | std::ios::binary);
    materials::TokenReader reader(stream);
    materials::TransparentTextureList list;
    try {
        materials::ReadMaterialCatalog(reader, list);
    } catch (const materials::VxParser::ReadException&) {
        // A catalog cut short: the names before the cut stay.
    }
    if (list.Count() > tokens) {
        fuzzing::Fail("more transparent names than tokens");
    }
    return 0;
}
