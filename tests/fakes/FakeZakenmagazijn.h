// A fake case store on a TFakeHttpPeer, answering as the real one does
// (answers from tests/fixtures/zakenmagazijn/): new case numbers
// "<code>.<year>.<0007...>" (a number begins with a three-character code:
// the first three of the type asked), registered cases known to the detail
// question, the not-found fault for others; status updates and closings are accepted
// and kept.
//
//     TFakeHttpPeer peer;
//     TFakeZakenmagazijn store(peer);
//     ... zakenmagazijn_server_adres_base = peer.Url("") ...
//     store.Zaken.insert("KORM.2024.0001");
#pragma once

#include <set>
#include <string>
#include <vector>

#include "FakeHttpPeer.h"

class TFakeZakenmagazijn {
public:
    explicit TFakeZakenmagazijn(TFakeHttpPeer& Peer, const std::string& Manager = "/ZakenmagazijnService",
                                const std::string& Nummer = "/ZaaknummerService");

    std::set<std::string> Zaken;  // the cases it knows
    int FaultStatus = 500;        // status of its not-found fault
    std::string Fout;             // a fault it answers every detail question with
    // Status updates received: the case number and its status code.
    std::vector<std::pair<std::string, std::string>> Statussen;
    // Every status update from now on is answered with a failed operation status.
    bool WeigerStatus = false;

private:
    TFakeAnswer Manage(const TFakeRequest& r);
    int FLastNumber = 6;
};
