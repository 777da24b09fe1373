#include "shell/ipc_server.h"

#include <gtest/gtest.h>

#include "shell/dialogs.h"

namespace qm::shell {
namespace {

TEST(IpcServer, TokensAreFreshUrlSafeAndComparedWhole) {
  const std::string a = new_token(), b = new_token();
  EXPECT_EQ(a.size(), 43u);  // 32 bytes, base64url without padding
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_TRUE(same_secret(a, a));
  EXPECT_FALSE(same_secret(a, b));
  EXPECT_FALSE(same_secret(a, a.substr(0, 42)));
  EXPECT_FALSE(same_secret(a, ""));
}

TEST(IpcServer, PreflightAllowsOnlyTheTransportsHeaders) {
  EXPECT_EQ(allowed_request_headers("qm-token, content-type, x-path, X-Width"),
            "qm-token, content-type, x-path, x-width");
  EXPECT_EQ(allowed_request_headers("authorization, cookie,x-key"), "qm-token, content-type, x-key");
  EXPECT_EQ(allowed_request_headers(""), "qm-token, content-type");
}

TEST(Dialogs, ExtensionFiltersMatchAnyLetterCase) {
  EXPECT_EQ(extension_glob("jpg"), "*.[jJ][pP][gG]");
  EXPECT_EQ(extension_glob("CR2"), "*.[cC][rR]2");
  EXPECT_EQ(extension_glob("a*"), "*.[aA][*]");
}

}  // namespace
}  // namespace qm::shell
