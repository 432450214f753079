// The generated sprite sheet read and fixture sheets written independently
// of the video module, for the shapefind tests.
#include "shapefind_support.h"

#include <fstream>
#include <iterator>

namespace shapefindrun {

// Records lie back to back with no count in front, so reading goes on until fewer than four bytes
// remain. A file that can't be opened gives an empty result, not an error.
std::vector<SpriteRecord> ReadVsp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  std::vector<SpriteRecord> records;
  std::size_t pos = 0;
  while (pos + 4 <= bytes.size()) {
    SpriteRecord r;
    // Low byte first; the shift binds tighter than the or, so 0x40, 0x01 give 0x40 | 0x100 = 320.
    r.width = bytes[pos] | bytes[pos + 1] << 8;
    r.height = bytes[pos + 2] | bytes[pos + 3] << 8;
    pos += 4;
    const std::size_t size = static_cast<std::size_t>(r.width) * r.height;
    // A record cut short is dropped; those before it are still returned.
    if (pos + size > bytes.size()) break;
    r.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                    bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    pos += size;
    records.push_back(std::move(r));
  }
  return records;
}

void WriteVsp(const std::filesystem::path& path,
              const std::vector<SpriteRecord>& records) {
  std::ofstream file(path, std::ios::binary);
  for (const SpriteRecord& r : records) {
    // Each dimension must fit 16 bits, and pixels must hold width times height bytes, since
    // ReadVsp finds the next header from that product.
    const char header[4] = {static_cast<char>(r.width & 0xFF),
                            static_cast<char>(r.width >> 8),
                            static_cast<char>(r.height & 0xFF),
                            static_cast<char>(r.height >> 8)};
    file.write(header, 4);
    file.write(reinterpret_cast<const char*>(r.pixels.data()),
               static_cast<std::streamsize>(r.pixels.size()));
  }
}

}  // namespace shapefindrun
