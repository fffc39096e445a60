#include "logformat/native_layout.h"

#include <span>
#include <string_view>

namespace la::logformat {
namespace {

// Whether `step` has a field the record takes, `field`, after `literal`.
bool IsStep(const Step& step, std::string_view literal, Field field) {
  return step.literal == literal && step.has_field && step.used &&
         step.field == field;
}

// Whether `step` has a field read over, after `literal`.
bool IsSkipped(const Step& step, std::string_view literal) {
  return step.literal == literal && step.has_field && !step.used &&
         step.field == Field::kSkip;
}

}  // namespace

bool HasNativeLayout(const CompiledFormat& format) {
  if (format.escaping == Escaping::kJson || format.split_time) return false;
  std::span<const Step> steps(format.steps);
  const auto take = [&steps](size_t n) {
    const std::span<const Step> taken = steps.first(n);
    steps = steps.subspan(n);
    return taken;
  };
  if (steps.empty() || !IsStep(take(1)[0], "", Field::kClient)) return false;
  // The ident and the user: Apache's "%l %u" or nginx's "- $remote_user".
  if (steps.size() >= 2 && IsSkipped(steps[0], " ") &&
      IsSkipped(steps[1], " ")) {
    take(2);
  } else if (!steps.empty() && IsSkipped(steps[0], " - ")) {
    take(1);
  } else {
    return false;
  }
  // The time, then the request line in its quotes.
  if (steps.size() < 2) return false;
  if (IsStep(steps[0], " [", Field::kCommonTime)) {
    if (!IsStep(steps[1], "] \"", Field::kRequest)) return false;
  } else if (IsStep(steps[0], " ", Field::kBracketedTime)) {
    if (!IsStep(steps[1], " \"", Field::kRequest)) return false;
  } else {
    return false;
  }
  if (!steps[1].quoted) return false;
  take(2);
  if (steps.size() < 2 || !IsStep(steps[0], "\" ", Field::kStatus) ||
      !IsStep(steps[1], " ", Field::kSize)) {
    return false;
  }
  take(2);
  // The common format ends here.
  if (steps.empty()) return true;
  if (steps.size() < 3 || !IsStep(steps[0], " \"", Field::kReferrer) ||
      !steps[0].quoted || !IsStep(steps[1], "\" \"", Field::kAgent) ||
      !steps[1].quoted) {
    return false;
  }
  take(2);
  // The agent's closing quote, then only fields read over.
  if (!steps[0].literal.starts_with('"')) return false;
  for (const Step& step : steps) {
    if (step.used) return false;
  }
  return true;
}

}  // namespace la::logformat
