// Build step: compresses every file below a directory with brotli and writes
//   <out>.bin         the compressed files back to back,
//   <out>.cc          the table of EmbeddedFile entries sorted by path, and the
//                     blob pulled in with .incbin,
//   <out>-index.html  a plain copy of the embedded /index.html.
// The table also records the note service origin the client in the directory
// was built for (its API_BASE_URL): the host accepts no other.
// Compressed streams are cached by content hash, so an unchanged file is not
// compressed again when the client build rewrites the directory. Files above
// 4 MiB (the export font) use at most quality 5: higher qualities take minutes
// on them and gain about a tenth in size.
//
// Usage: embed_dist <input-dir> <output-stem> <cache-dir> <quality> <service-origin>

#include <algorithm>
#include <brotli/encode.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sodium.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// Written whole under a name of this process's own, then moved into place:
// the embedded libraries are built in parallel and share the compression
// cache, so two runs may write the same entry at once.
void write_file(const fs::path& path, const std::string& data) {
  const fs::path tmp = path.string() + "." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

std::string hex_hash(const std::string& data) {
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                     0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string compress(const std::string& data, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string cpp_string_literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  return out + "\"";
}

std::string asm_string_literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += "\\\\\\";
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: embed_dist <input-dir> <output-stem> <cache-dir> <quality> <service-origin>\n";
    return 2;
  }
  try {
    const fs::path input = argv[1];
    const fs::path stem = argv[2];
    const fs::path cache = argv[3];
    const int quality = std::stoi(argv[4]);
    const std::string service_origin = argv[5];
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    fs::create_directories(cache);

    struct Entry {
      std::string path;
      std::size_t offset = 0, compressed_size = 0, size = 0;
    };
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& item : fs::recursive_directory_iterator(input)) {
      if (!item.is_regular_file()) continue;
      files.emplace_back("/" + fs::relative(item.path(), input).generic_string(), item.path());
    }
    std::sort(files.begin(), files.end());

    std::string blob;
    std::vector<Entry> entries;
    for (const auto& [path, source] : files) {
      const std::string data = read_file(source);
      const int file_quality = data.size() > (4u << 20) ? std::min(quality, 5) : quality;
      const fs::path cached = cache / (hex_hash(data) + "-q" + std::to_string(file_quality) + ".br");
      std::string compressed;
      if (fs::exists(cached)) {
        compressed = read_file(cached);
      } else {
        compressed = compress(data, file_quality);
        write_file(cached, compressed);
      }
      entries.push_back({path, blob.size(), compressed.size(), data.size()});
      // A plain copy of the start page, for tests that compare what is served.
      if (path == "/index.html") write_file(stem.string() + "-index.html", data);
      blob += compressed;
    }

    const fs::path bin = fs::absolute(stem.string() + ".bin");
    write_file(bin, blob);

    std::ostringstream cc;
    cc << "// Generated by embed_dist from " << fs::absolute(input).string() << "; do not edit.\n"
       << "#include \"core/embedded_files.h\"\n\n"
       << "__asm__(\".section .rodata\\n\"\n"
       << "        \".balign 16\\n\"\n"
       << "        \".global mellora_embedded_blob\\n\"\n"
       << "        \".hidden mellora_embedded_blob\\n\"\n"
       << "        \".type mellora_embedded_blob, @object\\n\"\n"
       << "        \"mellora_embedded_blob:\\n\"\n"
       << "        \".incbin \\\"" << asm_string_literal(bin.string()) << "\\\"\\n\"\n"
       << "        \".byte 0\\n\"\n"
       << "        \".previous\\n\");\n\n"
       << "extern \"C\" const std::uint8_t mellora_embedded_blob[];\n\n"
       << "namespace mellora::host {\nnamespace {\n\n"
       << "const EmbeddedFile kTable[] = {\n";
    for (const auto& e : entries) {
      cc << "    {std::string_view(" << cpp_string_literal(e.path) << ", " << e.path.size()
         << "), mellora_embedded_blob + " << e.offset << ", " << e.compressed_size << ", " << e.size << "},\n";
    }
    if (entries.empty()) cc << "    {std::string_view(), mellora_embedded_blob, 0, 0},\n";
    cc << "};\n\n}  // namespace\n\n"
       << "std::span<const EmbeddedFile> embedded_files() {\n"
       << "  return std::span<const EmbeddedFile>(kTable, " << entries.size() << ");\n}\n\n"
       << "std::string_view embedded_service_origin() {\n"
       << "  return std::string_view(" << cpp_string_literal(service_origin) << ", " << service_origin.size()
       << ");\n}\n\n"
       << "}  // namespace mellora::host\n";
    write_file(stem.string() + ".cc", cc.str());
    std::cout << "embed_dist: " << entries.size() << " files, " << blob.size() << " bytes compressed\n";
  } catch (const std::exception& e) {
    std::cerr << "embed_dist: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
