// Build tool: turns the built front end (a dist folder) into the embedded asset table.
//
//   vora-asset-gen --dist <dir> --out-cpp <file.cpp> --out-blob <file.bin> [--quality 0..11]
//
// Walks the folder depth-first, each folder's entries in ascending order of their names compared
// in upper case, leaving out the web server's compressed copies of files; compresses every distinct file content once with Brotli (identical files share
// one stored copy); records, for every ".js" file, the content-security hash "'sha256-<b64>'"
// of its text with CR LF turned into LF, and for every ".html" page the hashes of its inline
// scripts (the page's own records, which the host adds to the page's content-security policy).
// The .cpp holds the index and pulls the blob in with .incbin. Outputs are rewritten only when
// their content changes.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/content_policy.h"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;  // "/assets/index-x.js"
  fs::path source;
  std::string bytes;
  std::size_t unique = 0;  // index into the unique contents
};

std::string upper(std::string text) {
  for (auto& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The web server's compressed copies the build writes beside a file ("x.js.br", "x.js.gz"): the
// table holds every file Brotli-compressed already, so they would only grow the program.
bool is_compressed_copy(const fs::path& path) {
  if (path.extension() != ".br" && path.extension() != ".gz") return false;
  fs::path original = path;
  return fs::is_regular_file(original.replace_extension());
}

void walk(const fs::path& dir, const std::string& prefix, std::vector<File>& out) {
  std::vector<fs::directory_entry> entries;
  for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    auto ua = upper(a.path().filename().string()), ub = upper(b.path().filename().string());
    return ua != ub ? ua < ub : a.path().filename() < b.path().filename();
  });
  for (const auto& entry : entries) {
    std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      walk(entry.path(), prefix + "/" + name, out);
    } else if (entry.is_regular_file() && !is_compressed_copy(entry.path())) {
      File file;
      file.key = prefix + "/" + name;
      file.source = entry.path();
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream buffer;
      buffer << in.rdbuf();
      file.bytes = buffer.str();
      out.push_back(std::move(file));
    }
  }
}

std::string sha256(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string base64(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
  out.resize(std::size_t(n));
  return out;
}

std::string lf_normalised(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string compress(const std::string& data, int quality) {
  int window = 24;
  std::size_t bound = BrotliEncoderMaxCompressedSize(data.size());
  if (bound == 0) bound = data.size() + 1024;
  std::string out(bound, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::fprintf(stderr, "asset-gen: brotli failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string c_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream old;
    old << in.rdbuf();
    if (old.str() == content) return;
  }
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) {
    std::fprintf(stderr, "asset-gen: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dist, out_cpp, out_blob;
  int quality = 11;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--dist")
      dist = argv[i + 1];
    else if (flag == "--out-cpp")
      out_cpp = argv[i + 1];
    else if (flag == "--out-blob")
      out_blob = argv[i + 1];
    else if (flag == "--quality")
      quality = std::clamp(std::atoi(argv[i + 1]), 0, 11);
  }
  if (dist.empty() || out_cpp.empty() || out_blob.empty()) {
    std::fprintf(stderr, "usage: vora-asset-gen --dist DIR --out-cpp FILE --out-blob FILE\n");
    return 2;
  }
  if (!fs::is_regular_file(dist / "index.html")) {
    std::fprintf(stderr, "asset-gen: %s has no index.html; build the front end first (make web)\n",
                 dist.c_str());
    return 1;
  }

  std::vector<File> files;
  walk(dist, "", files);

  // Distinct contents, in first-seen order.
  std::map<std::string, std::size_t> by_digest;
  std::vector<const std::string*> unique;
  for (auto& file : files) {
    auto [it, added] = by_digest.emplace(sha256(file.bytes), unique.size());
    if (added) unique.push_back(&file.bytes);
    file.unique = it->second;
  }

  std::vector<std::string> compressed(unique.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // Largest first, so the long jobs start early.
  std::vector<std::size_t> order(unique.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](auto a, auto b) { return unique[a]->size() > unique[b]->size(); });
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < order.size();) {
        std::size_t u = order[i];
        // Quality 11 on multi-megabyte files costs minutes for a few percent; 9 is close.
        int q = unique[u]->size() > (4u << 20) ? std::min(quality, 9) : quality;
        compressed[u] = compress(*unique[u], q);
      }
    });
  }
  for (auto& w : workers) w.join();

  std::string blob;
  std::vector<std::size_t> offsets(unique.size());
  for (std::size_t u = 0; u < unique.size(); ++u) {
    while (blob.size() % 4) blob += '\0';
    offsets[u] = blob.size();
    blob += compressed[u];
  }
  if (blob.size() > 0xffffffffu) {
    std::fprintf(stderr, "asset-gen: embedded assets exceed 4 GiB\n");
    return 1;
  }
  write_if_changed(out_blob, blob);

  // Index sorted by key for binary search; `order` keeps the walk order.
  std::vector<std::size_t> sorted(files.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(),
            [&](auto a, auto b) { return files[a].key < files[b].key; });
  std::vector<std::size_t> position(files.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) position[sorted[i]] = i;

  std::ostringstream cpp;
  cpp << "// Generated by vora-asset-gen from the built front end. Do not edit.\n"
      << "#include \"configuration/assets/embedded_assets.h\"\n\n"
      << "__asm__(\".section .rodata.vora_assets,\\\"a\\\"\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".global vora_assets_blob\\n\"\n"
      << "        \"vora_assets_blob:\\n\"\n"
      << "        \".incbin \\\"" << fs::absolute(out_blob).string() << "\\\"\\n\"\n"
      << "        \".byte 0\\n\"\n"
      << "        \".previous\\n\");\n"
      << "extern \"C\" const std::uint8_t vora_assets_blob[];\n\n"
      << "namespace vora::configuration {\nnamespace {\n\n"
      << "using host::CspHashEntry;\nusing host::EmbeddedAssetEntry;\n\n"
      << "constexpr EmbeddedAssetEntry kEntries[] = {\n";
  for (std::size_t i : sorted) {
    const auto& f = files[i];
    cpp << "    {" << c_string(f.key) << ", " << offsets[f.unique] << "u, "
        << compressed[f.unique].size() << "u},\n";
  }
  cpp << "};\n\nconstexpr std::uint32_t kOrder[] = {";
  for (std::size_t i = 0; i < files.size(); ++i) cpp << (i ? ", " : "") << position[i];
  cpp << "};\n\nconstexpr CspHashEntry kGlobalHashes[] = {\n";
  std::size_t script_count = 0;
  for (const auto& f : files) {
    if (!f.key.ends_with(".js")) continue;
    ++script_count;
    std::string source = "'sha256-" + base64(sha256(lf_normalised(f.bytes))) + "'";
    cpp << "    {CspHashEntry::Kind::Script, " << c_string(source) << "},  // " << f.key << "\n";
  }
  if (script_count == 0) cpp << "    {CspHashEntry::Kind::Script, \"\"},\n";
  cpp << "};\n\n";
  // The pages' inline scripts, in key order (the per-page map).
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;
  for (std::size_t i : sorted) {
    if (!files[i].key.ends_with(".html")) continue;
    auto hashes = host::inline_script_hashes(files[i].bytes);
    if (!hashes.empty()) pages.emplace_back(files[i].key, std::move(hashes));
  }
  std::size_t inline_count = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    cpp << "constexpr CspHashEntry kPageHashes" << p << "[] = {\n";
    for (const auto& hash : pages[p].second) {
      cpp << "    {CspHashEntry::Kind::Script, " << c_string(hash) << "},\n";
      ++inline_count;
    }
    cpp << "};\n";
  }
  cpp << "constexpr host::EmbeddedPageHashes kPages[] = {\n";
  for (std::size_t p = 0; p < pages.size(); ++p)
    cpp << "    {" << c_string(pages[p].first) << ", kPageHashes" << p << "},\n";
  if (pages.empty()) cpp << "    {\"\", {}},\n";
  cpp << "};\n\n}  // namespace\n\n"
      << "const host::EmbeddedAssetData& embedded_asset_data() {\n"
      << "  static const host::EmbeddedAssetData data{\n"
      << "      kEntries, kOrder, vora_assets_blob, " << blob.size() << "u,\n"
      << "      std::span<const CspHashEntry>(kGlobalHashes, " << script_count << "),\n"
      << "      std::span<const host::EmbeddedPageHashes>(kPages, " << pages.size() << ")};\n"
      << "  return data;\n}\n\n"
      << "std::size_t embedded_asset_decompressed_size() { return ";
  std::size_t total = 0;
  for (const auto& f : files) total += f.bytes.size();
  cpp << total << "u; }\n\n}  // namespace vora::configuration\n";
  write_if_changed(out_cpp, cpp.str());
  std::printf(
      "asset-gen: %zu files, %zu distinct, %zu script hashes, %zu inline, %zu bytes stored of "
      "%zu\n",
      files.size(), unique.size(), script_count, inline_count, blob.size(), total);
  return 0;
}
