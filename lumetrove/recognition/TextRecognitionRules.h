#pragma once

// The rules that repair the engine's reading of screen text, by name, each with a switch: a rule earns its place
// by what the text read loses without it, so the benchmark and the tests read with any one of them off.

#include <string_view>
#include <vector>

namespace lumetrove {

struct RecognitionRule {
    std::string_view name;
    std::string_view reason;
};

/// Every repair of the engine's reading, in the order the pipeline applies them.
const std::vector<RecognitionRule>& recognitionRules();

/// False when the rule was switched off, by setRecognitionRuleEnabled or by the environment variable
/// LUMETROVE_RECOGNITION_RULES_OFF (names separated by commas, read once, also in helper processes).
bool recognitionRuleEnabled(std::string_view name);

void setRecognitionRuleEnabled(std::string_view name, bool enabled); // process-wide; thread-safe

} // namespace lumetrove
