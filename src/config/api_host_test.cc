#include "config/api_host.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace vantrel::config {
namespace {

constexpr char kRefusedTail[] =
    " 不可用：只接受 https:// 地址，或本机（127.0.0.0/8、::1、localhost）的 http:// 地址";

TEST(APIHostTest, HttpsAnywhereAndHttpOnlyOnThisMachine) {
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"", true},
      {"https://gitee.com/api/v5", true},
      {"HTTPS://go-api.example:8443", true},
      {"https://[2001:db8::1]/api/v5", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.255.3.4/api/v5", true},
      {"http://localhost:9000/api/v5", true},
      {"HTTP://LocalHost", true},
      {"http://[::1]:42000/api/v5", true},
      {"http://[0:0:0:0:0:0:0:1]", true},
      // Plain http elsewhere.
      {"http://gitee.com/api/v5", false},
      {"http://10.0.0.1", false},
      {"http://128.0.0.1", false},
      {"http://[::2]", false},
      {"http://[::ffff:127.0.0.1]", false},
      {"http://127.0.0.1.example.com", false},
      {"http://localhost.example.com", false},
      {"http://127.1", false},
      {"http://0x7f.0.0.1", false},
      // Other schemes, or no URL at all.
      {"ftp://127.0.0.1", false},
      {"file:///etc/passwd", false},
      {"ws://localhost", false},
      {"gitee.com/api/v5", false},
      {"//gitee.com", false},
      {"https://", false},
      {"https:///api/v5", false},
      {"https://gitee.com:99999", false},
      {"https://gitee.com:", false},
      {"https://gitee.com:80x", false},
      {"https://[::1", false},
      {"https://gi tee.com", false},
      {"https://gitee.com/api\nHost: evil", false},
      {"https://gitee.com%2eevil.com", false},
  };
  for (const Case& c : cases) {
    const Err e = CheckAPIHost(c.url);
    EXPECT_EQ(!e.has_value(), c.accepted) << c.url;
    if (e) {
      EXPECT_EQ(e->message(), Quote(c.url) + kRefusedTail) << c.url;
    }
  }
}

TEST(APIHostTest, AUserNameOrPasswordIsRefusedWithoutRepeatingIt) {
  for (const char* url : {"https://alice:s3cret@gitee.com/api/v5", "http://user@127.0.0.1:8080",
                          "https://evil.example@gitee.com"}) {
    const Err e = CheckAPIHost(url);
    ASSERT_TRUE(e) << url;
    EXPECT_EQ(e->message(), "API 地址不能含用户名或密码") << url;
  }
  // An '@' in the path is no user name.
  EXPECT_FALSE(CheckAPIHost("https://gitee.com/api/v5/@me"));
}

TEST(APIHostTest, ResetPutsBackTheBuiltInAddressAndSaysWhy) {
  Config config;
  config.go_api_host = "http://go.example";
  config.v5_base = "http://127.0.0.1:9000/api/v5";
  EXPECT_EQ(
      ResetRefusedAPIHosts(config),
      std::vector<std::string>{"config.yml 的 go_api_host 已改用默认地址: \"http://go.example\"" +
                               std::string(kRefusedTail)});
  EXPECT_EQ(config.go_api_host, "");
  EXPECT_EQ(config.v5_base, "http://127.0.0.1:9000/api/v5");

  config.go_api_host = "https://go.example";
  config.v5_base = "https://u:p@v5.example";
  EXPECT_EQ(
      ResetRefusedAPIHosts(config),
      std::vector<std::string>{"config.yml 的 v5_base 已改用默认地址: API 地址不能含用户名或密码"});
  EXPECT_EQ(config.go_api_host, "https://go.example");
  EXPECT_EQ(config.v5_base, "");

  EXPECT_TRUE(ResetRefusedAPIHosts(config).empty());
}

}  // namespace
}  // namespace vantrel::config
