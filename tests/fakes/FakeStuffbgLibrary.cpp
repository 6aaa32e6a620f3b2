// A stand-in for the outside person library, built as a shared library that
// the tests load. It answers by BSN as it arrives (unpadded): "11111111" is
// not found, "22222222" fails with another error, any other BSN gets a
// record. It keeps its last request and settings for the test, and each
// time it is loaded it adds a line to "<its own path>.loads".
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "uStuffbgLibrary.h"

namespace {

std::string gVerzoek, gSettings;
std::u16string gAntwoord, gFout;

std::string NaarUtf8(const char16_t* Text) {
    std::string r;
    for (const char16_t* p = Text; p && *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            r += static_cast<char>(c);
        } else if (c < 0x800) {
            r += static_cast<char>(0xC0 | (c >> 6));
            r += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            r += static_cast<char>(0xE0 | (c >> 12));
            r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            r += static_cast<char>(0xF0 | (c >> 18));
            r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return r;
}

std::string Tussen(const std::string& Text, const std::string& Open, const std::string& Close) {
    const size_t begin = Text.find(Open);
    if (begin == std::string::npos) return {};
    const size_t end = Text.find(Close, begin + Open.size());
    return end == std::string::npos ? std::string() : Text.substr(begin + Open.size(), end - begin - Open.size());
}

__attribute__((constructor)) void Geladen() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&Geladen), &info) || !info.dli_fname) return;
    if (FILE* f = std::fopen((std::string(info.dli_fname) + ".loads").c_str(), "a")) {
        std::fputs("loaded\n", f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void GetPersonInformation(const char16_t** Verzoek, const char16_t* Settings,
                                                                 const char16_t** Fout) {
    gVerzoek = NaarUtf8(*Verzoek);
    gSettings = NaarUtf8(Settings);
    const std::string bsn = Tussen(gVerzoek, "<sofinummer>", "</sofinummer>");
    if (bsn == "11111111") {
        gFout = u"parsing done, first answer-object is not ok";
        *Fout = gFout.c_str();
    } else if (bsn == "22222222") {
        gFout = u"Geen verbinding met de BRS";
        *Fout = gFout.c_str();
    } else {
        std::u16string sleutel(bsn.begin(), bsn.end());
        gAntwoord = u"<person><uitgbav>false</uitgbav><sofinummer>" + sleutel +
                    u"</sofinummer><geslachtsnaam>Ünal 𝄞</geslachtsnaam></person>";
        *Verzoek = gAntwoord.c_str();
    }
}

__attribute__((visibility("default"))) const char* FakeStuffbgVerzoek() { return gVerzoek.c_str(); }
__attribute__((visibility("default"))) const char* FakeStuffbgSettings() { return gSettings.c_str(); }
}
