// The listener under heavy and hostile input: starts TavroService_ora on a
// fresh SQLite database (kormdb create --demo, full program log) for each
// case and prints what one client's request costs the service: the rise of
// its peak memory (VmHWM, reset before the request), the time to the
// answer, and what it answered.
//   bench_listener_bench [megabytes=60] [case ...]
// with cases one, elements, four, quotes, chunked, headers, namespaces, stop,
// many, cgroup, heads, holders, backlog, dribblers, upload, fsize, threads,
// uploads, shapes (all when none is named); KORM_BENCH_CLIENTS sets the
// clients of many (16), KORM_BENCH_HOLDERS the slow connections of holders (3),
// KORM_BENCH_DRIBBLERS the connections of dribblers (1,100 and 6,000),
// KORM_BENCH_USER the user of threads (nobody).
// A limit the kernel enforces by killing: cgroup, as root, the service in
// a memory cgroup of 512 MiB of its own (skipped, saying why, where none
// can be made) without listener_memory_mb: 16 clients of text and 8 of
// empty elements at once, the text again with /tmp a tmpfs, and a 5 MB
// application alone; whether the service lives, the group's peak and the
// service's line that says its budget. heads, long texts in heads (what a
// pattern of std::regex, which recurses once per character on the worker's
// stack, would cost if it read them): in such a cgroup, a fresh service for
// each run, 600 connections at once, each sending a whole head and its body
// 5 s later, with a path of 8,100 characters (of no service) or of 1,000
// (slashes and the service's name), a Range header of 8,000
// (bytes=0-,0-,...), a multipart part naming a field of 8,000 characters,
// or nothing of that (ordinary), and as many long paths, and ordinary ones,
// as the service's log says it takes at once: the answers by status,
// whether the service lives, the group's kills and peak, and whether the
// next application is answered and stored; then, without a limit, the
// service's RSS once 1,000 such connections were answered, their workers
// idle, for long paths and short ones of no service, and paths of 1,000
// characters and ordinary ones of the service (stored).
// Limits: dribblers, connections that send a byte every 10 s (half in their
// heads and half in their bodies, the service allowed 1,024 files; then,
// after 60 KB of their bodies, the service's soft limit 1,024 of the most
// the bench may give)
// beside a 2 MB application that tries again after each 503 as told: the
// service's peak and threads, the application's time and tries, whether
// it was stored, and a stop with as many connected again; upload, honest
// slow uploads (60 MB at 100 KB/s, 3 MB at 25 KB/s after a pause of 20 s);
// fsize, a 40 MB application under a file-size limit of 32 MB and the next
// one; threads, run as another user allowed 40 threads, 100 connections
// that sent a head and then nothing beside a new client, and the next
// application once they closed.
// Cases: a valid application holding one large text, one holding nothing
// but empty elements, the one with the text four at once,
// that many megabytes of '"' (no XML), a chunked body of 1 GB, ten million
// headers, 200,000 namespace declarations on the envelope, a stop
// (SIGTERM) while a client drips its request a byte at a time, and many
// clients at once sending bodies of each shape (text, empty elements, and
// empty elements gzip-compressed) while a normal message is sent: the peak,
// the answers, the time to the normal message's answer and the messages
// stored.
// Slow senders: holders, slow connections (a 60 MB Content-Length and then
// 1 KB every 5 s; the head alone; a chunked body of 200 KB and then 1 KB
// every 5 s, each on a fresh service) while a 2 MB and a 10 MB application
// are sent one after the other: each one's answer and time (90 s at most),
// whether it was stored, when the queue took it (its row's verwerkt no
// longer 0) and when it was processed (verwerkt 1); backlog, six
// applications of 2 to 10 MB beside three such dripping connections, when
// the queue took and processed each (120 s at most), and a stop with the
// connections still open; uploads, four 60 MB applications sent at 2 MB/s
// beside four stored 5 MB messages, how many of those the queue took (and
// processed) in the uploads' first 10 s, then a stop, and what the uploads
// got. shapes: one application of about that many megabytes of each shape
// of XML alone (smaller where a shape costs much per byte), its estimated
// cost (EstimateRequestCost of its text as UTF-8 with CR LF line ends)
// beside the peak.
#include <iconv.h>

#include "ListenerConnections.h"

using namespace listenerbench;

namespace {

// ---------------------------------------------------------------- shapes of XML

// Text re-coded with iconv; throws when it cannot be.
std::string Recode(const std::string& text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no iconv for ") + from);
    std::string out(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size(), done = 0;
    for (;;) {
        char* o = out.data() + done;
        size_t outLeft = out.size() - done;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        done = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) break;
        if (errno != E2BIG) {
            iconv_close(cd);
            throw std::runtime_error(std::string("cannot re-code from ") + from);
        }
        out.resize(out.size() * 2);
    }
    iconv_close(cd);
    out.resize(done);
    return out;
}

// Line ends made CR LF, and one after a last line, as the listener stores
// the text.
std::string CrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    if (out.empty() || (out.back() != '\n')) out += "\r\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t mb = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 60;
    const size_t size = mb * 1024 * 1024;
    const fs::path top = fs::temp_directory_path() / ("listener_bench_" + std::to_string(getpid()));
    int n = 0;
    auto fresh = [&] { return std::make_unique<TService>(top / std::to_string(++n)); };
    // The cases named after the size, or all.
    const std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
    auto Wanted = [&](const std::string& name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    // Room for the many connections of the dribblers and of heads.
    RaiseOpenFileLimit();
    try {
        std::printf("body %zu MB; peak = rise of the service's VmHWM over its RSS before the request\n", mb);
        if (Wanted("one")) {
            auto service = fresh();
            const std::string body = Application(size, 1);
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            const std::string answer = Post(service->Port(), body);
            Report("valid application, one", *service, before, Seconds(t0),
                   "status " + std::to_string(Status(answer)) + ", answer " + std::to_string(Body(answer)) + " B");
        }
        if (Wanted("elements")) {
            // The document tree of a body of nothing but empty elements.
            auto service = fresh();
            const std::string body = Application(size, 1, true);
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            const std::string answer = Post(service->Port(), body);
            Report("valid application, empty elements", *service, before, Seconds(t0),
                   "status " + std::to_string(Status(answer)));
        }
        if (Wanted("four")) {
            auto service = fresh();
            std::vector<std::string> bodies;
            for (int i = 0; i < 4; ++i) bodies.push_back(Application(size, i));
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            std::atomic<int> ok{0};
            std::vector<std::thread> ts;
            for (int i = 0; i < 4; ++i)
                ts.emplace_back([&, i] { ok += Status(Post(service->Port(), bodies[i])) == 200; });
            for (auto& t : ts) t.join();
            Report("valid application, four at once", *service, before, Seconds(t0),
                   std::to_string(ok.load()) + " of 4 answered 200");
        }
        if (Wanted("quotes")) {
            auto service = fresh();
            const std::string body(size, '"');
            const uintmax_t logBefore = service->LogBytes();
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            const std::string answer = Post(service->Port(), body);
            const double secs = Seconds(t0);
            std::this_thread::sleep_for(std::chrono::seconds(2));  // the log's writer catches up
            Report("no XML (all '\"')", *service, before, secs,
                   "fault " + std::to_string(Body(answer) / 1024) + " KB, log +" +
                       std::to_string((service->LogBytes() - logBefore) / 1024) + " KB");
        }
        if (Wanted("chunked")) {
            auto service = fresh();
            const std::string chunk = std::string("100000\r\n") + std::string(0x100000, 'x') + "\r\n";
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            const auto [answer, sent] = Flood(service->Port(), Head("Transfer-Encoding: chunked\r\n"), chunk, 1024);
            Report("chunked 1 GB", *service, before, Seconds(t0),
                   "status " + std::to_string(Status(answer)) + " after " + std::to_string(sent >> 20) + " MB sent");
        }
        if (Wanted("headers")) {
            auto service = fresh();
            std::string block;
            for (int i = 0; i < 100000; ++i) block += "X: y\r\n";
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            // Ten million headers.
            const auto [answer, sent] = Flood(service->Port(), "POST /TavroService HTTP/1.1\r\n", block, 100);
            Report("ten million headers", *service, before, Seconds(t0),
                   "status " + std::to_string(Status(answer)) + " after " + std::to_string(sent >> 10) + " KB sent");
        }
        if (Wanted("namespaces")) {
            auto service = fresh();
            std::string body = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"";
            for (int i = 0; i < 200000; ++i) body += " xmlns:n" + std::to_string(i) + "=\"urn:n" + std::to_string(i) + "\"";
            body += "><soapenv:Body><horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\">"
                    "<zaakid>NS</zaakid></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            const std::string answer = Post(service->Port(), body);
            Report("200,000 namespace declarations", *service, before, Seconds(t0),
                   "status " + std::to_string(Status(answer)) + ", body " + std::to_string(body.size() >> 10) + " KB");
        }
        if (Wanted("stop")) {
            auto service = fresh();
            const int s = Connect(service->Port());
            const std::string head = Head("Content-Length: 1000000\r\n");
            SendAll(s, head.data(), head.size());
            std::atomic<bool> done{false};
            std::thread dripper([&] {
                while (!done && SendAll(s, "x", 1) == 1) std::this_thread::sleep_for(std::chrono::seconds(2));
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double secs = service->Stop();
            done = true;
            dripper.join();
            close(s);
            std::printf("%-34s %7.2f s from SIGTERM to the end of the process\n", "stop with a dripping client", secs);
        }
        if (Wanted("many")) {
            const char* env = std::getenv("KORM_BENCH_CLIENTS");
            const int clients = env ? std::max(1, std::atoi(env)) : 16;
            const struct {
                const char* Name;
                bool Elements, Gzip;
            } shapes[] = {{"text", false, false}, {"empty elements", true, false}, {"gzip elements", true, true}};
            for (const auto& shape : shapes) {
                auto service = fresh();
                // A normal message while they are in.
                const TAtOnce r =
                    AtOnce(*service, top / std::to_string(n), clients, size, shape.Elements, shape.Gzip, 1);
                const std::string name = std::to_string(clients) + " clients, " + shape.Name;
                Report(name.c_str(), *service, r.Before, r.Seconds, AtOnceText(r));
            }
        }
        if (Wanted("cgroup")) {
            // Within a memory cgroup of 512 MiB made for each run, the
            // budget left to its default: 16 clients of text and 8 of
            // empty elements, each flood with a normal message 3 s into
            // it; the text again with /tmp a tmpfs (the service in a mount
            // namespace of its own, TMPDIR unset); a 5 MB application
            // alone. The services' folders are on /var/tmp, beside that
            // tmpfs.
            const fs::path disk = fs::path("/var/tmp") / ("listener_bench_" + std::to_string(getpid()));
            const struct {
                const char* Name;
                int Clients;
                bool Elements, Tmpfs;
            } runs[] = {{"16 clients, text", 16, false, false},
                        {"8 clients, empty elements", 8, true, false},
                        {"16 clients, text, /tmp a tmpfs", 16, false, true},
                        {"5 MB application alone", 0, false, false}};
            for (const auto& run : runs) {
                bench::TLimitedCgroup cgroup(512u << 20);
                if (!cgroup.MadeOrSaid("512 MiB cgroup")) break;
                const fs::path dir = disk / std::to_string(++n);
                const auto enter = [&cgroup, tmpfs = run.Tmpfs] {
                    return cgroup.Enter() && (!tmpfs || bench::PrivateTmpfsTmp());
                };
                TService service(dir, {}, nullptr, enter);
                long before = 0;
                double secs = 0;
                std::string what;
                if (run.Clients > 0) {
                    const TAtOnce r = AtOnce(service, dir, run.Clients, size, run.Elements, false, 3);
                    before = r.Before;
                    secs = r.Seconds;
                    what = AtOnceText(r);
                } else {
                    const int storedBefore = Stored(dir);
                    before = service.ResetPeak();
                    const auto t0 = Clock::now();
                    const int status = Status(Post(service.Port(), Application(5u << 20, 7001)));
                    secs = Seconds(t0);
                    what = "status " + std::to_string(status) + ", " + std::to_string(Stored(dir) - storedBefore) +
                           " stored";
                }
                const std::string name = std::string("512 MiB: ") + run.Name;
                Report(name.c_str(), service, before, secs, what);
                std::printf("  service %s (%ld ended by the kernel), the group's peak %.1f MB; %s\n",
                            service.Running() ? "lives" : "ended", cgroup.OomKills(), cgroup.PeakMb(),
                            LogLine(dir, "Listener memory budget").c_str());
                std::fflush(stdout);
            }
            fs::remove_all(disk);
        }
        if (Wanted("heads")) {
            // Long texts in heads: a pattern of std::regex over them would
            // recurse once per character on the worker's stack, which stays
            // while the worker idles. Each connection sends a whole head,
            // its body 5 s later.
            // A path of no service (answered with a fault, nothing stored),
            // and one of the service itself as long as a request line may
            // be (the handler drops the slashes).
            const std::string longPath = "/TavroService" + std::string(8100 - 13, 'a');
            const std::string slashedPath = std::string(1000 - 12, '/') + "TavroService";
            std::string range = "bytes=0-";
            while (range.size() + 3 <= 8000) range += ",0-";
            const std::string multipart = "--BB\r\nContent-Disposition: form-data; name=\"" + std::string(8000, 'a') +
                                          "\"\r\n\r\nvalue\r\n--BB--\r\n";
            enum class TKind { Path, SlashedPath, Range, Multipart, Ordinary, NoService };
            int key = 10000;
            auto requests = [&](TKind kind, int count) {
                std::vector<std::pair<std::string, std::string>> out;
                for (int i = 0; i < count; ++i) {
                    const std::string body = kind == TKind::Multipart ? multipart : Application(100, ++key);
                    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
                    out.emplace_back(
                        kind == TKind::Path          ? Head(length, "text/xml; charset=utf-8", longPath)
                        : kind == TKind::SlashedPath ? Head(length, "text/xml; charset=utf-8", slashedPath)
                        : kind == TKind::NoService   ? Head(length, "text/xml; charset=utf-8", "/TavroServicea")
                        : kind == TKind::Range       ? Head("Range: " + range + "\r\n" + length)
                        : kind == TKind::Multipart   ? Head(length, "multipart/form-data; boundary=BB")
                                                     : Head(length),
                        body);
                }
                return out;
            };
            std::printf("heads: connections at once, each a whole head and its body 5 s later; paths %zu and %zu"
                        " characters, Range %zu, multipart field name 8000; answers awaited 60 s (closed without an"
                        " answer: status 0, as when the service ended)\n",
                        longPath.size(), slashedPath.size(), range.size());
            // In 512 MiB: 600 of each kind, and as many as the service says
            // it takes at once (0 below), ordinary ones too: what honest
            // clients at that count cost tells the heads' share apart.
            const struct {
                const char* Name;
                TKind Kind;
                int Count;
            } runs[] = {{"long paths", TKind::Path, 600},
                        {"1000-character paths", TKind::SlashedPath, 600},
                        {"long Range headers", TKind::Range, 600},
                        {"multipart, long field names", TKind::Multipart, 600},
                        {"ordinary", TKind::Ordinary, 600},
                        {"long paths (its count)", TKind::Path, 0},
                        {"1000-character paths (its count)", TKind::SlashedPath, 0},
                        {"ordinary (its count)", TKind::Ordinary, 0}};
            std::printf("in a memory cgroup of 512 MiB, a fresh service for each run:\n");
            for (const auto& run : runs) {
                bench::TLimitedCgroup cgroup(512u << 20);
                if (!cgroup.MadeOrSaid("512 MiB cgroup")) break;
                const fs::path dir = top / std::to_string(++n);
                TService service(dir, {}, nullptr, [&cgroup] { return cgroup.Enter(); });
                std::string takes;
                for (int i = 0; i < 50 && (takes = LogLine(dir, "SOAP server takes ")).empty(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const int count = run.Count ? run.Count : takes.size() > 18 ? std::atoi(takes.c_str() + 18) : 0;
                if (count <= 0) {
                    std::printf("%-34s skipped: the log does not say how many it takes\n", run.Name);
                    continue;
                }
                const int storedBefore = Stored(dir);
                const THeads r = Heads(service.Port(), requests(run.Kind, count), 5);
                const bool lives = service.Running();
                const int stored = Stored(dir);
                const TTimedAnswer next = TimedPost(service.Port(), Application(1000, ++key), 30);
                const bool nextStored = Stored(dir) > stored;
                const std::string name = std::to_string(count) + " " + run.Name;
                std::printf("%-34s %7.2f s  %s\n", name.c_str(), r.Seconds, HeadsText(r).c_str());
                std::printf("  service %s (%ld ended by the kernel), the group's peak %.1f MB, %d of them stored;"
                            " next application: %s, %s%s\n",
                            lives ? "lives" : "ended", cgroup.OomKills(), cgroup.PeakMb(), stored - storedBefore,
                            next.Answered || service.Running() ? AnswerText(next, 30).c_str()
                                                                : "no service to answer",
                            nextStored ? "stored" : "not stored", run.Count ? "" : ("; " + takes).c_str());
                std::fflush(stdout);
            }
            // Without a limit: what stays resident once 1,000 at once were
            // answered, their workers idle (30 s); in pairs that differ only
            // in the path's length: answered with a fault, and stored.
            long rss[4] = {};
            const struct {
                const char* Name;
                TKind Kind;
            } kinds[] = {{"1000 long paths, no service", TKind::Path},
                         {"1000 short paths, no service", TKind::NoService},
                         {"1000 1000-character paths", TKind::SlashedPath},
                         {"1000 ordinary", TKind::Ordinary}};
            for (int k = 0; k < 4; ++k) {
                auto service = fresh();
                const long before = bench::StatusKb(service->Pid(), "VmRSS:");
                const THeads r = Heads(service->Port(), requests(kinds[k].Kind, 1000), 5);
                rss[k] = bench::StatusKb(service->Pid(), "VmRSS:");
                const std::string name = std::string("no limit: ") + kinds[k].Name;
                std::printf("%-34s %7.2f s  RSS %.1f MB after (%.1f MB before), %ld threads; %s\n", name.c_str(),
                            r.Seconds, rss[k] / 1024.0, before / 1024.0, service->Threads(), HeadsText(r).c_str());
                std::fflush(stdout);
            }
            std::printf("%-34s RSS %+.1f MB (no service), %+.1f MB (stored): long paths less short ones\n",
                        "no limit: difference", (rss[0] - rss[1]) / 1024.0, (rss[2] - rss[3]) / 1024.0);
        }
        if (Wanted("holders")) {
            // Slow connections hold on while two normal applications are
            // sent one after the other.
            const char* env = std::getenv("KORM_BENCH_HOLDERS");
            const int holders = env ? std::max(1, std::atoi(env)) : 3;
            const struct {
                const char* Name;
                THold Kind;
            } kinds[] = {{"60 MB, 1 KB/5 s", THold::Dripping},
                         {"60 MB, head only", THold::HeadOnly},
                         {"chunked, 1 KB/5 s", THold::Chunked}};
            int key = 1000;
            for (const auto& kind : kinds) {
                auto service = fresh();
                TQueueWatch watch(top / std::to_string(n));
                const long before = service->ResetPeak();
                const auto t0 = Clock::now();
                THolders held(service->Port(), holders, kind.Kind);
                std::this_thread::sleep_for(std::chrono::seconds(2));  // connected, their heads read
                struct {
                    size_t Mb;
                    int Key;
                    TTimedAnswer Answer;
                    Clock::time_point Answered;
                    bool Stored;
                } apps[] = {{2, ++key, {}, {}, false}, {10, ++key, {}, {}, false}};
                for (auto& app : apps) {
                    const std::string body = Application(app.Mb << 20, app.Key);
                    watch.Add(app.Key);
                    app.Answer = TimedPost(service->Port(), body, 90);
                    app.Answered = Clock::now();
                    app.Stored =
                        app.Answer.Answered && watch.WaitStored(app.Key, app.Answered + std::chrono::seconds(2));
                }
                std::vector<std::string> taken;
                for (const auto& app : apps)
                    taken.push_back(app.Stored ? ", stored" + TakenText(watch, app.Key, app.Answered, 90) : "");
                std::string lines;
                for (size_t i = 0; i < taken.size(); ++i) {
                    const auto& app = apps[i];
                    const std::string queued =
                        app.Stored ? taken[i] + ProcessedText(watch, app.Key, app.Answered, 90) : ", not stored";
                    lines += "  " + std::to_string(app.Mb) + " MB application: " + AnswerText(app.Answer, 90) +
                             queued + "\n";
                }
                const std::string name = std::to_string(holders) + " holders: " + kind.Name;
                Report(name.c_str(), *service, before, Seconds(t0), "holders: " + held.Outcome());
                std::printf("%s", lines.c_str());
                std::fflush(stdout);
            }
        }
        if (Wanted("backlog")) {
            // Six applications stored while three slow connections hold on,
            // then a stop with them still connected.
            auto service = fresh();
            TQueueWatch watch(top / std::to_string(n));
            const size_t sizes[] = {2, 3, 5, 6, 8, 10};
            std::vector<std::string> bodies;
            for (int i = 0; i < 6; ++i) {
                bodies.push_back(Application(sizes[i] << 20, 2001 + i));
                watch.Add(2001 + i);
            }
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            THolders held(service->Port(), 3, THold::Dripping);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            std::vector<TTimedAnswer> answers(6);
            std::vector<Clock::time_point> answered(6);
            std::vector<std::thread> ts;
            for (int i = 0; i < 6; ++i)
                ts.emplace_back([&, i] {
                    answers[i] = TimedPost(service->Port(), bodies[i], 90);
                    answered[i] = Clock::now();
                });
            for (auto& t : ts) t.join();
            std::vector<std::string> taken(6);
            for (int i = 0; i < 6; ++i)
                if (answers[i].Answered && watch.WaitStored(2001 + i, answered[i] + std::chrono::seconds(2)))
                    taken[i] = ", stored" + TakenText(watch, 2001 + i, answered[i], 120);
            std::string lines;
            for (int i = 0; i < 6; ++i) {
                const std::string queued =
                    taken[i].empty() ? ", not stored" : taken[i] + ProcessedText(watch, 2001 + i, answered[i], 120);
                lines += "  " + std::to_string(sizes[i]) + " MB application: " + AnswerText(answers[i], 90) +
                         queued + "\n";
            }
            Report("backlog of six, 3 holders", *service, before, Seconds(t0), "holders: " + held.Outcome());
            std::printf("%s", lines.c_str());
            const double secs = service->StopWithin(120);
            if (secs < 0)
                std::printf("%-34s not ended 120 s after SIGTERM (killed)\n", "stop with 3 holders connected");
            else
                std::printf("%-34s %7.2f s from SIGTERM to the end of the process\n", "stop with 3 holders connected",
                            secs);
            std::fflush(stdout);
        }
        if (Wanted("dribblers")) {
            // Many connections that send a byte every 10 s beside a 2 MB
            // application that tries again after each 503 as told; then a
            // stop with as many connected again.
            const char* env = std::getenv("KORM_BENCH_DRIBBLERS");
            // A service manager's soft limit below the most this bench may give.
            rlimit own{};
            getrlimit(RLIMIT_NOFILE, &own);
            const std::string hard = own.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(own.rlim_max);
            const std::string soft = "--nofile=1024:" + hard, softName = "60 KB first, files 1,024 of " + hard;
            const struct {
                int Count;
                std::string Limit;
                size_t First;
                bool HalfInHeads;
                const char* Name;
            } rows[] = {
                {env ? std::max(1, std::atoi(env)) : 1100, "--nofile=1024:1024", 0, true,
                 "in heads and bodies, 1,024 files at most"},
                {env ? std::max(1, std::atoi(env)) : 6000, soft, 60u << 10, false, softName.c_str()},
            };
            int key = 5000;
            for (const auto& row : rows) {
                const fs::path dir = top / std::to_string(++n);
                TService service(dir, {row.Limit});
                TQueueWatch watch(dir);
                watch.Add(++key);
                const std::string body = Application(2u << 20, key);
                const long before = service.ResetPeak();
                std::string outcome, lines;
                long threads = 0;
                const auto t0 = Clock::now();
                {
                    TThreadWatch threadWatch(service);
                    TDribblers dribblers(service.Port(), row.Count, row.First, row.HalfInHeads);
                    const double connected = Seconds(t0);
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                    const TServed served = PostUntilServed(service.Port(), body, 120);
                    const bool stored = Status(served.Last.Answer) == 200 &&
                                        watch.WaitStored(key, Clock::now() + std::chrono::seconds(5));
                    outcome = dribblers.Outcome();
                    threads = threadWatch.Most();
                    lines = "  connected in " + SecondsText(connected) + "; 2 MB application: " +
                            ServedText(served, 120) + (stored ? ", stored" : ", not stored") + "\n";
                }
                const std::string name = std::to_string(row.Count) + " dribblers, " + row.Name;
                Report(name.c_str(), service, before, Seconds(t0),
                       "threads at most " + std::to_string(threads) + "; dribblers: " + outcome);
                std::printf("%s", lines.c_str());
                TDribblers again(service.Port(), row.Count, row.First, row.HalfInHeads);
                std::this_thread::sleep_for(std::chrono::seconds(3));
                const long threadsNow = service.Threads();
                const double secs = service.StopWithin(60);
                std::printf("  stop with %d connected again (%ld threads): %s\n", row.Count, threadsNow,
                            secs < 0 ? "not ended 60 s after SIGTERM (killed)"
                                     : (SecondsText(secs) + " from SIGTERM to the end of the process").c_str());
                std::fflush(stdout);
            }
        }
        if (Wanted("upload")) {
            // Honest slow uploads, at once: 60 MB at 100 KB/s, and 3 MB at
            // 25 KB/s after a pause of 20 s between the head and the body.
            const fs::path dir = top / std::to_string(++n);
            TService service(dir);
            TQueueWatch watch(dir);
            const struct {
                size_t Bytes, Rate;
                double Pause;
                int Key;
            } uploads[] = {{60u << 20, 100u << 10, 0, 6001}, {3u << 20, 25u << 10, 20, 6002}};
            const long before = service.ResetPeak();
            const auto t0 = Clock::now();
            std::vector<TTimedAnswer> got(2);
            std::vector<std::thread> ts;
            for (int i = 0; i < 2; ++i) {
                watch.Add(uploads[i].Key);
                ts.emplace_back([&, i] {
                    got[i] = TimedPost(service.Port(), Application(uploads[i].Bytes, uploads[i].Key), 900,
                                       uploads[i].Rate, "text/xml; charset=utf-8", uploads[i].Pause);
                });
            }
            for (auto& t : ts) t.join();
            std::string lines;
            for (int i = 0; i < 2; ++i)
                lines += "  " + std::to_string(uploads[i].Bytes >> 20) + " MB at " +
                         std::to_string(uploads[i].Rate >> 10) + " KB/s" +
                         (uploads[i].Pause > 0 ? " after a pause of 20 s" : "") + ": " + AnswerText(got[i], 900) +
                         (watch.WaitStored(uploads[i].Key, Clock::now() + std::chrono::seconds(5)) ? ", stored"
                                                                                                   : ", not stored") +
                         "\n";
            Report("slow honest uploads", service, before, Seconds(t0), "");
            std::printf("%s", lines.c_str());
            std::fflush(stdout);
        }
        if (Wanted("fsize")) {
            // A 40 MB application under a file-size limit of 32 MB, then
            // the next one.
            const fs::path dir = top / std::to_string(++n);
            TService service(dir, {"--fsize=" + std::to_string(32u << 20)});
            TQueueWatch watch(dir);
            watch.Add(6102);
            const long before = service.ResetPeak();
            const auto t0 = Clock::now();
            const TTimedAnswer large = TimedPost(service.Port(), Application(40u << 20, 6101), 120);
            const bool running = service.Running();
            const TServed next = PostUntilServed(service.Port(), Application(2u << 20, 6102), 60);
            const bool stored = watch.WaitStored(6102, Clock::now() + std::chrono::seconds(5));
            Report("40 MB, file-size limit 32 MB", service, before, Seconds(t0),
                   AnswerText(large, 120) + (running ? ", service running" : ", service ended") +
                       "; next 2 MB: " + ServedText(next, 60) + (stored ? ", stored" : ", not stored"));
        }
        if (Wanted("threads")) {
            // As a user allowed 40 threads: 100 connections that sent a head
            // and then nothing, a new client meanwhile, and the next
            // application once they closed.
            const char* name = std::getenv("KORM_BENCH_USER");
            const passwd* user = getpwnam(name ? name : "nobody");
            if (geteuid() != 0 || !user) {
                std::printf("%-34s skipped: needs root and the user %s\n", "40 threads", name ? name : "nobody");
            } else {
                const fs::path dir = top / std::to_string(++n);
                TService service(dir, {"--nproc=40:40"}, user);
                TQueueWatch watch(dir);
                watch.Add(6202);
                const long before = service.ResetPeak();
                const auto t0 = Clock::now();
                std::vector<int> held;
                const std::string head = Head("Content-Length: " + std::to_string(2u << 20) + "\r\n");
                for (int i = 0; i < 100; ++i) {
                    const int s = ConnectPatient(service.Port());
                    if (s >= 0) SendBefore(s, head.data(), head.size(), Clock::now() + std::chrono::seconds(1));
                    held.push_back(s);
                }
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const long threads = service.Threads();
                const TTimedAnswer client = TimedPost(service.Port(), Application(1000, 6201), 10);
                for (int s : held)
                    if (s >= 0) close(s);
                std::this_thread::sleep_for(std::chrono::seconds(2));
                const TServed next = PostUntilServed(service.Port(), Application(1000, 6202), 60);
                const bool stored = watch.WaitStored(6202, Clock::now() + std::chrono::seconds(5));
                Report("40 threads, 100 heads held", service, before, Seconds(t0),
                       std::to_string(threads) + " threads; a new client: " + AnswerText(client, 10) +
                           "; once they closed: " + ServedText(next, 60) +
                           (stored ? ", in the queue table" : ", not in the queue table") + ", " +
                           std::to_string(service.FallbackFiles()) + " fallback files");
            }
        }
        if (Wanted("uploads")) {
            // Four slow uploads beside a backlog of stored messages, and a
            // stop while they go on.
            auto service = fresh();
            TQueueWatch watch(top / std::to_string(n));
            std::vector<std::string> backlog, uploads;
            for (int i = 0; i < 4; ++i) {
                backlog.push_back(Application(5u << 20, 3001 + i));
                watch.Add(3001 + i);
                uploads.push_back(Application(60u << 20, 3101 + i));
            }
            const long before = service->ResetPeak();
            const auto t0 = Clock::now();
            std::string lines;
            for (int i = 0; i < 4; ++i) {
                const TTimedAnswer r = TimedPost(service->Port(), backlog[i], 90);
                lines += " " + AnswerText(r, 90) + (i < 3 ? "," : "");
            }
            const auto began = Clock::now();
            std::vector<TTimedAnswer> got(4);
            std::vector<std::thread> ts;
            for (int i = 0; i < 4; ++i)
                ts.emplace_back([&, i] { got[i] = TimedPost(service->Port(), uploads[i], 120, 2u << 20); });
            std::this_thread::sleep_until(began + std::chrono::seconds(10));
            const auto term = Clock::now();
            int taken = 0, done = 0;
            std::string when;
            for (int i = 0; i < 4; ++i) {
                if (const auto at = watch.WaitTaken(3001 + i, term)) {
                    ++taken;
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%s%.2f", when.empty() ? "" : ", ",
                                  std::chrono::duration<double>(*at - began).count());
                    when += buf;
                }
                if (const auto at = watch.Done(3001 + i); at && *at <= term) ++done;
            }
            Report("4 uploads at 2 MB/s, 4 stored", *service, before, Seconds(t0),
                   std::to_string(taken) + " of 4 stored taken by the queue in the uploads' first 10 s" +
                       (taken ? " (at " + when + " s)" : "") + ", " + std::to_string(done) + " processed");
            const double secs = service->StopWithin(120);
            for (auto& t : ts) t.join();
            std::printf("  the 4 stored (5 MB each):%s\n", lines.c_str());
            if (secs < 0)
                std::printf("%-34s not ended 120 s after SIGTERM (killed)\n", "stop 10 s into the uploads");
            else
                std::printf("%-34s %7.2f s from SIGTERM to the end of the process\n", "stop 10 s into the uploads",
                            secs);
            std::string uploaded;
            for (int i = 0; i < 4; ++i) uploaded += std::string(i ? ", " : " ") + AnswerText(got[i], 120);
            std::printf("  the 4 uploads got:%s (from their start)\n", uploaded.c_str());
            std::fflush(stdout);
        }
        if (Wanted("shapes")) {
            // One application of each shape alone: its estimated cost beside
            // the memory it took. Shapes that cost much per byte are made
            // smaller, to stay within the budget and the limits.
            const size_t budget = 1024u << 20;  // the listener's default
            // Where the content goes: in the application's text, as
            // attributes of the envelope, or in the text after a document
            // type whose literal holds markup.
            enum class TPlace { Text, Envelope, AfterDocType };
            const struct {
                const char* Name;
                std::function<std::string(size_t)> Content;
                TPlace Place;
                const char* Charset;  // as sent; nullptr: UTF-8
                double Share;         // of the size, where growing on the way would pass a limit
            } shapes[] = {
                {"plain text", [](size_t b) { return std::string(b, 'a'); }, TPlace::Text, nullptr, 1},
                {"empty elements <a/>", [](size_t b) { return Repeat("<a/>", b); }, TPlace::Text, nullptr, 1},
                {"elements with attributes", [](size_t b) { return Repeat("<a b=\"1\" c=\"2\"/>", b); }, TPlace::Text,
                 nullptr, 1},
                {"elements and text between", [](size_t b) { return Repeat("<a/>x", b); }, TPlace::Text, nullptr, 1},
                {"attributes of one element",
                 [](size_t b) {
                     std::string out = "<a";
                     for (int i = 0; out.size() + 2 < b; ++i) out += " a" + std::to_string(i) + "=\"1\"";
                     return out + "/>";
                 },
                 TPlace::Text, nullptr, 1},
                {"namespace declarations", [](size_t b) { return Declarations(b, "="); }, TPlace::Envelope, nullptr,
                 1},
                {"CDATA, many small", [](size_t b) { return Repeat("<![CDATA[cdata]]>", b); }, TPlace::Text, nullptr,
                 1},
                {"CDATA, one large",
                 [](size_t b) { return "<![CDATA[" + std::string(b > 12 ? b - 12 : 0, 'a') + "]]>"; }, TPlace::Text,
                 nullptr, 1},
                {"comments", [](size_t b) { return Repeat("<!--comment-->", b); }, TPlace::Text, nullptr, 1},
                {"entity references", [](size_t b) { return Repeat("&amp;&lt;&gt;&quot;&apos;", b); }, TPlace::Text,
                 nullptr, 1},
                {"character references", [](size_t b) { return Repeat("&#233;&#x1F600;", b); }, TPlace::Text, nullptr,
                 1},
                {"quoted-printable", [](size_t b) { return Repeat("=3D=20=C3=A9", b); }, TPlace::Text, nullptr, 1},
                // Stored as &quot; and &gt;: 11 bytes for 3.
                {"quotes and '>' in text", [](size_t b) { return Repeat("\"a>", b); }, TPlace::Text, nullptr, 0.25},
                // Each byte 0x82 is four characters, 12 bytes as UTF-8.
                {"TSCII", [](size_t b) { return std::string(b, '\x82'); }, TPlace::Text, "TSCII", 1.0 / 12},
                {"UTF-16", [](size_t b) { return Repeat("\xC3\xA9", b); }, TPlace::Text, "UTF-16", 1},
                {"document type, quoted markup", [](size_t b) { return Repeat("<a/>x", b); }, TPlace::AfterDocType,
                 nullptr, 1},
                {"namespaces, space before =", [](size_t b) { return Declarations(b, " ="); }, TPlace::Envelope,
                 nullptr, 1},
                {"processing instructions", [](size_t b) { return Repeat("<?p a?>", b); }, TPlace::Text, nullptr, 1},
                {"text between comments", [](size_t b) { return Repeat("<!--c-->x", b); }, TPlace::Text, nullptr, 1},
            };
            std::printf("%-28s %8s %9s %12s %11s %6s  %s\n", "shape", "body MB", "UTF-8 MB", "estimate MB",
                        "peak MB", "peak/e", "answer");
            int key = 4000;
            for (const auto& shape : shapes) {
                ++key;
                std::string body, utf8;
                auto build = [&](size_t bytes) {
                    const std::string content = shape.Content(bytes);
                    const std::string text =
                        shape.Place == TPlace::Envelope       ? ApplicationOf("", key, content)
                        : shape.Place == TPlace::AfterDocType ? "<!DOCTYPE soapenv:Envelope SYSTEM \"> <!--\">" +
                                                                    ApplicationOf(content, key)
                                                              : ApplicationOf(content, key);
                    if (!shape.Charset) {
                        body = utf8 = text;
                    } else if (std::string(shape.Charset) == "TSCII") {
                        body = text;
                        utf8 = Recode(text, "TSCII", "UTF-8");
                    } else {
                        utf8 = text;
                        body = "\xFF\xFE" + Recode(text, "UTF-8", "UTF-16LE");
                    }
                    return EstimateRequestCost(CrLf(utf8));
                };
                const size_t cap = budget / 16 * 15;
                // Room for the envelope around the content.
                size_t bytes = static_cast<size_t>(static_cast<double>(size) * shape.Share) - 4096;
                size_t estimate = build(bytes);
                for (int round = 0; round < 6; ++round) {
                    const double fit =
                        std::min({static_cast<double>(size) / static_cast<double>(body.size()),
                                  static_cast<double>(size) / static_cast<double>(utf8.size()),
                                  static_cast<double>(cap) / static_cast<double>(estimate)});
                    if (fit >= 1) break;
                    bytes = static_cast<size_t>(static_cast<double>(bytes) * fit * 0.98);
                    estimate = build(bytes);
                }
                auto service = fresh();
                const long before = service->ResetPeak();
                const TTimedAnswer r = TimedPost(service->Port(), body, 300, 0,
                                                 std::string("text/xml; charset=") +
                                                     (shape.Charset ? shape.Charset : "utf-8"));
                const double rise = static_cast<double>(service->PeakKb() - before) / 1024;
                const double mb = 1024 * 1024;
                std::printf("%-28s %8.1f %9.1f %12.1f %11.1f %6.2f  %s\n", shape.Name,
                            static_cast<double>(body.size()) / mb, static_cast<double>(utf8.size()) / mb,
                            static_cast<double>(estimate) / mb, rise, rise / (static_cast<double>(estimate) / mb),
                            AnswerText(r, 300).c_str());
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_listener_bench: %s\n", e.what());
        fs::remove_all(top);
        return 2;
    }
    fs::remove_all(top);
    return 0;
}
