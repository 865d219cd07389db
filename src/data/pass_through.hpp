#pragma once
// What a statement text sent through the pass-through channel may call. The reports build
// these texts from what users type (filters, classifications), so the channel allows the
// ordinary functions of a query (aggregates, texts, numbers, dates, conditions) and refuses the
// rest: files, settings, locks, signals to other sessions, sleeping, extensions.
#include <chrono>
#include <string>
#include <string_view>

namespace kapor::data {

// Case-insensitive on the function's name without its schema.
bool passThroughFunctionAllowed(std::string_view name);

std::string passThroughFunctionMessage(std::string_view name);
std::string passThroughTimeoutMessage(std::chrono::milliseconds limit);

}  // namespace kapor::data
