// Document checksums: GetMD5 (text rule: decode, line ends to CR LF, 7-bit
// ASCII) of a 20 MB text file and a 20 MB binary file, against plain OpenSSL
// MD5 of the same bytes read from the same file. Runs alternate; medians of
// seven.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "dmDataParent.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kSize = 20u << 20;
constexpr int kRuns = 7;

// Reads the file in 1 MiB blocks and hashes the bytes as they are.
std::string PlainMD5(const std::string& fileName) {
    FILE* f = std::fopen(fileName.c_str(), "rb");
    if (!f) return {};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    std::vector<unsigned char> buffer(1 << 20);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) EVP_DigestUpdate(ctx, buffer.data(), n);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    std::fclose(f);
    return std::string(reinterpret_cast<char*>(digest), length);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double MBPerSecond(F&& f) {
    const auto start = Clock::now();
    f();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(kSize) / (1 << 20) / seconds;
}

void Run(const char* what, const std::string& file) {
    std::vector<double> text, plain;
    std::string sink;
    for (int i = 0; i < kRuns; ++i) {
        text.push_back(MBPerSecond([&] { sink += TmodDataParent::GetMD5(file); }));
        plain.push_back(MBPerSecond([&] { sink += PlainMD5(file); }));
    }
    const double t = Median(text), p = Median(plain);
    std::printf("%-12s GetMD5 %7.0f MB/s   OpenSSL MD5 %7.0f MB/s   ratio %.2f   (%zu)\n", what, t, p, t / p,
                sink.size());
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("korm-md5-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::mt19937 random(42);

    // Text: Dutch lines of 40 to 120 characters with LF ends, a few accented letters.
    const std::string textFile = (dir / "tekst.txt").string();
    {
        static const char* const words[] = {"vergunning", "aanvraag", "café", "exploitatie", "terras",
                                            "burgemeester", "besluit", "één", "horeca", "sluitingstijd"};
        std::string text;
        text.reserve(kSize);
        std::string line;
        while (text.size() < kSize) {
            line.clear();
            const size_t length = 40 + random() % 80;
            while (line.size() < length) line += std::string(words[random() % 10]) + " ";
            text += line;
            text += '\n';
        }
        text.resize(kSize);
        std::ofstream(textFile, std::ios::binary) << text;
    }
    // Binary: random bytes (no byte-order mark at the start).
    const std::string binaryFile = (dir / "binair.pdf").string();
    {
        std::string bytes(kSize, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        bytes[0] = '%';
        std::ofstream(binaryFile, std::ios::binary) << bytes;
    }

    Run("text 20 MB", textFile);
    Run("binary 20 MB", binaryFile);
    fs::remove_all(dir);
    return 0;
}
