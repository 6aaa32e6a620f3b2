// The SOAP transport against an in-process server on loopback: a 2 KB
// SimplySendRequest and a 20 MB SimplySendMtomRequest, each beside a bare
// libcurl POST of the same bytes (a new connection each, as the transport
// makes), taken in turn; medians. Also the MTOM send's peak memory over the
// file size, and what a peer that never ends its answer costs a call (time
// and peak memory until it fails at the answer's bound).
//   bench_soap_bench [small sends per round] [rounds]
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qvlibWindows.h"
#include "uLog.h"
#include "uQVSoapClient.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Kilobytes of a line of /proc/self/status ("VmHWM:", "VmRSS:").
long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

// Sets the peak resident size back to the current one.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// A bare POST of the same bytes with the same content type, no checks, no log.
void BarePost(const std::string& url, const std::string& body, const std::string& contentType) {
    CURL* c = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_perform(c) != CURLE_OK) std::fprintf(stderr, "bare POST failed\n");
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
}

std::string SmallEnvelope() {
    std::string s = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n  <s:Body>\r\n"
                    "    <ZaakDetailRequest xmlns=\"urn:bench\">\r\n";
    while (s.size() < 2000) s += "      <Identificatie>HOR.2024.000123</Identificatie>\r\n";
    s += "    </ZaakDetailRequest>\r\n  </s:Body>\r\n</s:Envelope>\r\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int smallSends = argc > 1 ? std::atoi(argv[1]) : 500;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // As the service logs without "dolog": errors only.
    GlobalLog->SetLogToFile(false);
    GlobalLog->SetLogTypes({ltError, ltImportant});

    httplib::Server server;
    // A broken peer: 200 without a length, and bytes for as long as they are read.
    // (A reader's handler, as those are matched before the others.)
    server.Post("/endless", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
        reader([](const char*, size_t) { return true; });
        res.set_chunked_content_provider("text/xml", [chunk = std::string(1 << 20, 'x')](size_t, httplib::DataSink& sink) {
            return sink.write(chunk.data(), chunk.size());
        });
    });
    std::atomic<long long> received{0};
    server.Post(".*", [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
        reader([&](const char*, size_t n) {
            received += static_cast<long long>(n);
            return true;
        });
        res.set_content("<ok/>", "text/xml; charset=utf-8");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/svc";

    // 2 KB messages.
    const std::string small = SmallEnvelope();
    std::vector<double> ours, bare;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        for (int i = 0; i < smallSends; ++i) TQVSoapClient::SimplySendRequest(url, "zaakdetail", small);
        ours.push_back(Seconds(t0) / smallSends);
        t0 = Clock::now();
        for (int i = 0; i < smallSends; ++i) BarePost(url, small, "text/xml; charset=UTF-8");
        bare.push_back(Seconds(t0) / smallSends);
    }
    std::printf("2 KB SimplySendRequest: %.1f us per send, bare libcurl %.1f us, ratio %.2f (%d sends x %d rounds)\n",
                Median(ours) * 1e6, Median(bare) * 1e6, Median(ours) / Median(bare), smallSends, rounds);

    // A 20 MB attachment.
    const std::string file = "/tmp/korm_soap_bench_" + NewGUIDString() + ".bin";
    const size_t fileSize = 20u * 1024 * 1024;
    {
        std::string bytes(fileSize, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string boundary = "MIME_b:" + NewGUIDString();
    const std::string text = "--" + boundary + "\r\nContent-Type: application/xop+xml; charset=UTF-8; type=\"text/xml\"\r\n"
                             "Content-ID: <" + std::string(cMtomRootContentID) + ">\r\n\r\n" + small + "\r\n--" +
                             boundary + "\r\nContent-Type: application/octetstream\r\nContent-ID: <att>\r\n\r\n";
    const std::string mtomType = "Multipart/Related; boundary=\"" + boundary + "\"";
    ours.clear();
    bare.clear();
    long peakKb = 0;
    for (int r = 0; r < rounds; ++r) {
        const long beforeKb = StatusKb("VmRSS:");
        ResetPeak();
        auto t0 = Clock::now();
        TQVSoapClient::SimplySendMtomRequest(url, "documentRegistreren", text, boundary, file);
        ours.push_back(Seconds(t0));
        peakKb = std::max(peakKb, StatusKb("VmHWM:") - beforeKb);

        // The bare send reads the same file and posts the same bytes.
        t0 = Clock::now();
        const std::string closing = "\r\n--" + boundary + "--\r\n";
        std::string body;
        body.reserve(text.size() + fileSize + closing.size());
        body = text;
        body.resize(text.size() + fileSize);
        std::ifstream(file, std::ios::binary).read(body.data() + text.size(), static_cast<std::streamsize>(fileSize));
        body += closing;
        BarePost(url, body, mtomType);
        bare.push_back(Seconds(t0));
    }
    std::printf("20 MB SimplySendMtomRequest: %.1f ms, bare libcurl %.1f ms, ratio %.2f (%d rounds)\n",
                Median(ours) * 1e3, Median(bare) * 1e3, Median(ours) / Median(bare), rounds);
    std::printf("MTOM send peak memory above the start: %.1f MB, %.2f x the file\n", peakKb / 1024.0,
                peakKb * 1024.0 / static_cast<double>(fileSize));
    std::remove(file.c_str());

    {
        const long beforeKb = StatusKb("VmRSS:");
        ResetPeak();
        const auto t0 = Clock::now();
        std::string error = "none";
        try {
            TQVSoapClient::SimplySendRequest(url.substr(0, url.rfind('/')) + "/endless", "zaakdetail", small);
        } catch (const std::exception& e) {
            error = e.what();
        }
        std::printf("an answer without end: failed after %.1f s, peak memory above the start %.1f MB (%s)\n",
                    Seconds(t0), (StatusKb("VmHWM:") - beforeKb) / 1024.0, error.c_str());
    }
    server.stop();
    listener.join();
    return 0;
}
