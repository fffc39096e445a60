// Which format strings take the record parser's path, as the native layout
// they describe, and which the string's reader keeps.
#include "logformat/native_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace la::logformat {
namespace {

struct Case {
  std::string_view format;
  bool native;
};

TEST(NativeLayoutTest, DecidedFromTheSteps) {
  constexpr Case kCases[] = {
      // nginx's combined and main, and the common layout.
      {"$remote_addr - $remote_user [$time_local] \"$request\" $status "
       "$body_bytes_sent \"$http_referer\" \"$http_user_agent\"",
       true},
      {"$remote_addr - $remote_user [$time_local] \"$request\" $status "
       "$body_bytes_sent \"$http_referer\" \"$http_user_agent\" "
       "\"$http_x_forwarded_for\"",
       true},
      {"$remote_addr - $remote_user [$time_local] \"$request\" $status "
       "$body_bytes_sent \"$http_referer\" \"$http_user_agent\" "
       "rt=$request_time",
       true},
      {"$remote_addr - $remote_user [$time_local] \"$request\" $status "
       "$bytes_sent",
       true},
      {"$realip_remote_addr - $remote_user [$time_local] \"$request\" "
       "$status $body_bytes_sent",
       true},
      // Apache's combined, common and with %D after the agent.
      {"%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" "
       "\\\"%{User-agent}i\\\"",
       true},
      {"%a %l %u %t \"%r\" %s %B", true},
      {"%h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\" %D", true},
      // The client from X-Forwarded-For, or after another field.
      {"$http_x_forwarded_for - $remote_user [$time_local] \"$request\" "
       "$status $body_bytes_sent",
       false},
      {"%{X-Forwarded-For}i %l %u %t \"%r\" %>s %b", false},
      {"%v %h %l %u %t \"%r\" %>s %b", false},
      // Other literal text.
      {"$remote_addr | $remote_user [$time_local] \"$request\" $status "
       "$body_bytes_sent",
       false},
      {"$remote_addr - $remote_user [$time_local] \"$request\" $status "
       "$body_bytes_sent \"$http_referer\" '$http_user_agent'",
       false},
      {"%h %l %u %t %r %>s %b", false},
      {"%h %l %u %t \"%r\" %>s %b extra", false},
      // Other times: ISO 8601, an epoch, a split time.
      {"$remote_addr - $remote_user [$time_iso8601] \"$request\" $status "
       "$body_bytes_sent",
       false},
      {"$remote_addr - $remote_user $msec \"$request\" $status "
       "$body_bytes_sent",
       false},
      {"%h %l %u [%{%d/%b/%Y:%T}t %{%z}t] \"%r\" %>s %b", false},
      // The referrer and the agent the other way round, or one alone.
      {"$remote_addr - $remote_user [$time_local] \"$request\" $status "
       "$body_bytes_sent \"$http_user_agent\" \"$http_referer\"",
       false},
      {"$remote_addr - $remote_user [$time_local] \"$request\" $status "
       "$body_bytes_sent \"$http_referer\"",
       false},
      // The request in its parts; a field the record takes after the agent.
      {"$remote_addr - $remote_user [$time_local] \"$request_method "
       "$request_uri $server_protocol\" $status $body_bytes_sent",
       false},
      {"$remote_addr - $remote_user [$time_local] \"$request\" $status "
       "$body_bytes_sent \"$http_referer\" \"$http_user_agent\" \"$host\"",
       false},
      // The status and the size the other way round.
      {"$remote_addr - $remote_user [$time_local] \"$request\" "
       "$body_bytes_sent $status",
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    std::string error;
    const auto format = CompileFormatString(c.format, &error);
    ASSERT_NE(format, nullptr) << error;
    EXPECT_EQ(HasNativeLayout(*format), c.native);
  }
}

TEST(NativeLayoutTest, JsonEscapingKeepsTheStringsReader) {
  std::string error;
  const auto format = CompileFormatString(
      "$remote_addr - $remote_user [$time_local] \"$request\" $status "
      "$body_bytes_sent",
      &error, "json");
  ASSERT_NE(format, nullptr) << error;
  EXPECT_FALSE(HasNativeLayout(*format));
}

}  // namespace
}  // namespace la::logformat
