// Fuzz target: a user agent classified. Whatever its bytes, its crawler
// pattern, browser and operating system are those of the plain rule (the
// first expression of each list that occurs in it), whether the classifier
// matches it afresh or has kept it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agents/agent_classifier.h"
#include "agents/plain_first_match.h"

namespace {

// Ends the run with a fault when `condition` does not hold.
void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const la::agents::PlainFirstMatch plain;
  // One classifier for every input, as a run keeps one: its set's automaton
  // and its kept answers grow over many agents.
  static la::agents::AgentClassifier classifier;
  const std::string_view agent(reinterpret_cast<const char*>(data), size);
  const std::string bot = plain.Bot(agent);
  const std::string browser = plain.Browser(agent);
  const std::string system = plain.System(agent);
  for (const la::agents::AgentClass& got :
       {classifier.ClassifyOnce(agent), classifier.Classify(agent),
        classifier.Classify(agent)}) {
    Check(got.bot == bot);
    Check(got.browser == browser);
    Check(got.system == system);
  }
  return 0;
}
