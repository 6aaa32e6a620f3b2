// Plain text, number and yes/no routines shared by the whole system.
#pragma once

#include <functional>
#include <string>


// A callback taking the sender and a text (the log's OnError event).
using TNotifyTextEvent = std::function<void(void* sender, const std::string& text)>;
