// Asking the user for one line of text: the dialogs' logic asks through
// this; the window answers with an input box, a test with its own answer.
#pragma once

#include <functional>
#include <string>

// Value holds the proposal and, when the answer is true (OK), the text typed.
using TInputQuery = std::function<bool(const std::string& Caption, const std::string& Prompt, std::string& Value)>;
