/*
 * Checks where VQFolder finds the home folder while a guard object controls HOME: the variable
 * comes first, then the real user's passwd entry, and with neither a VQException is expected.
 */
#include "VQFolder.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace norvex {
namespace {

// Sets or unsets HOME for one test and puts the old value back.
class HomeOverride {
public:
  explicit HomeOverride(const char* value) {
    // Copied at once, because setenv may invalidate the pointer from getenv. If HOME was unset,
    // old_i stays empty and the destructor unsets it again.
    if (const char* old = std::getenv("HOME")) old_i = old;
    if (value) {
      ::setenv("HOME", value, 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ~HomeOverride() {
    if (old_i) {
      ::setenv("HOME", old_i->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

private:
  std::optional<std::string> old_i;
};

TEST(VQFolderTest, HomeVariableWinsAndFoldersFollowIt) {
  HomeOverride home("/tmp/some user");
  EXPECT_EQ(VQFolder::homeFolder(), "/tmp/some user");
  EXPECT_EQ(VQFolder::webServerFolder(), "/tmp/some user/Tarnwick/Corvix/WebServer");
}

TEST(VQFolderTest, WithoutHomeThePasswdEntryOfTheRealUserIsUsed) {
  const passwd* entry = ::getpwuid(::getuid());
  HomeOverride home(nullptr);
  if (entry == nullptr || entry->pw_dir == nullptr) {
    EXPECT_THROW(VQFolder::homeFolder(), VQException);
    return;
  }
  EXPECT_EQ(VQFolder::homeFolder(), std::string(entry->pw_dir));
}

}  // namespace
}  // namespace norvex
