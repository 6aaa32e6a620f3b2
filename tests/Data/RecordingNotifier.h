// A data-layer notifier for tests: records every message and answers the
// default at once.
#pragma once

#include <string>
#include <vector>

#include "uDataNotifier.h"

class RecordingNotifier : public IDataNotifier {
public:
    TModalResult Notify(TMsgDlgType DlgType, const std::string& Text, TMsgDlgButtons,
                        TModalResult DefaultAnswer) override {
        Types.push_back(DlgType);
        Texts.push_back(Text);
        return DefaultAnswer;
    }
    std::vector<TMsgDlgType> Types;
    std::vector<std::string> Texts;
};
