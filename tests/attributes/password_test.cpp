// The personal-password check that releases a secured-print job.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "attributes/field_accessors.h"
#include "attributes_fixture.h"

namespace {

using dyxtest::AttributesTest;

constexpr int32_t kMatch = 0;
constexpr int32_t kNoMatch = -9;
constexpr int32_t kNoPassword = -11;

const std::string k31(31, 'p');

struct PasswordCase {
  const char *what;
  std::string stored;  // set through the pre-parser's setter; "" means none
  std::string guess;
  int32_t result;
};

void PrintTo(const PasswordCase &c, std::ostream *os) { *os << c.what; }

class AttributesVerifyPassword : public AttributesTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(AttributesVerifyPassword, Compares) {
  const PasswordCase &c = GetParam();
  ASSERT_EQ(dyx::SetPersonalPassword(kJob, c.stored.c_str()), 0);
  EXPECT_EQ(DYXVerifyPassword(kJob, c.guess.c_str()), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttributesVerifyPassword,
    ::testing::Values(PasswordCase{"NoPassword", "", "anything", kNoPassword},
                      PasswordCase{"NoPasswordEmptyGuess", "", "", kNoPassword},
                      PasswordCase{"Right", "s3cret", "s3cret", kMatch},
                      PasswordCase{"Wrong", "s3cret", "s3creT", kNoMatch},
                      PasswordCase{"FirstByteDiffers", "s3cret", "x3cret", kNoMatch},
                      PasswordCase{"Prefix", "s3cret", "s3cre", kNoMatch},
                      PasswordCase{"Longer", "s3cret", "s3crets", kNoMatch},
                      PasswordCase{"Empty", "s3cret", "", kNoMatch},
                      PasswordCase{"Longest", k31, k31, kMatch},
                      // The field keeps 31 characters; a guess of 32 or more never matches,
                      // even when its first 31 are the stored password.
                      PasswordCase{"ThirtyTwo", k31, k31 + "p", kNoMatch},
                      PasswordCase{"Forty", k31, k31 + "ppppppppp", kNoMatch},
                      PasswordCase{"StoredWasCut", k31 + "tail", k31, kMatch}),
    [](const auto &info) { return std::string(info.param.what); });

class AttributesPasswordRules : public AttributesTest {};

// A password field written whole without a terminator is no password that a
// guess could equal, not even one made of the same 32 bytes.
TEST_F(AttributesPasswordRules, UnterminatedFieldNeverMatches) {
  DYXJobRecord r = Read();
  std::memset(r.persPassword, 'p', sizeof r.persPassword);
  std::memset(r.deptPassword, 'd', sizeof r.deptPassword);  // the next field, not a terminator either
  Write(r);
  EXPECT_EQ(DYXVerifyPassword(kJob, std::string(32, 'p').c_str()), kNoMatch);
  EXPECT_EQ(DYXVerifyPassword(kJob, std::string(32, 'p').append("dddd").c_str()), kNoMatch);
  EXPECT_EQ(DYXVerifyPassword(kJob, k31.c_str()), kNoMatch);
}

TEST_F(AttributesPasswordRules, BytesAfterTheTerminatorDoNotCount) {
  DYXJobRecord r = Read();
  std::memset(r.persPassword, 'z', sizeof r.persPassword);
  std::memcpy(r.persPassword, "abc", 4);  // "abc", then leftovers of a longer one
  Write(r);
  EXPECT_EQ(DYXVerifyPassword(kJob, "abc"), kMatch);
  EXPECT_EQ(DYXVerifyPassword(kJob, "abc\0zz"), kMatch);
  EXPECT_EQ(DYXVerifyPassword(kJob, "abczzz"), kNoMatch);
}

TEST_F(AttributesPasswordRules, FailuresAndShutDown) {
  ASSERT_EQ(dyx::SetPersonalPassword(kJob, "s3cret"), 0);
  EXPECT_EQ(DYXVerifyPassword(kJob, nullptr), -1);
  EXPECT_EQ(DYXVerifyPassword(kNoRecord, "s3cret"), -2);
  EXPECT_EQ(DYXVerifyPassword(-1, "s3cret"), -1);
  EXPECT_EQ(DYXVerifyPassword(10000, "s3cret"), -1);
  DYXShutdown();
  EXPECT_EQ(DYXVerifyPassword(kJob, "s3cret"), -16);
  EXPECT_EQ(DYXVerifyPassword(kJob, nullptr), -1);
}

// The check reads and never writes: it raises no job event.
TEST_F(AttributesPasswordRules, CheckingAnnouncesNothing) {
  ASSERT_EQ(dyx::SetPersonalPassword(kJob, "s3cret"), 0);
  dyxtest::Log().Clear();
  EXPECT_EQ(DYXVerifyPassword(kJob, "s3cret"), kMatch);
  EXPECT_EQ(DYXVerifyPassword(kJob, "wrong"), kNoMatch);
  EXPECT_EQ(ChangedEvents(), 0);
}

TEST_F(AttributesPasswordRules, DepartmentPasswordIsSeparate) {
  ASSERT_EQ(DYXSetDeptPassword(kJob, "dept"), 0);
  EXPECT_EQ(DYXVerifyPassword(kJob, "dept"), kNoPassword) << "the personal password is still empty";
  char buffer[32];
  ASSERT_EQ(DYXGetDeptPassword(kJob, buffer), 0);
  EXPECT_STREQ(buffer, "dept");
}

}  // namespace
