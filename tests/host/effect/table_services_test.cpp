// sharedTables, the maths functions and getDialogOwner.
#include "effect_fixture.h"

#include <cmath>

namespace {

// Adds nothing to ServiceTest, so these tests share its host and utilities under a suite name of
// their own.
class TableServicesTest : public ServiceTest {};

// The acquired block holds two 256 by 256 byte tables: rounded products first, then clamped
// quotients starting 65536 bytes in, each indexed as [a * 256 + b].
TEST_F(TableServicesTest, SharedTablesHoldProductsAndQuotientsAndAreCounted) {
  void* tables = nullptr;
  ASSERT_EQ(utils().sharedTables(ref(), kSharedTablesAcquire, &tables), 0);
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(host().Live().sharedTables, 1);
  const uint8_t* p = static_cast<const uint8_t*>(tables);
  const uint8_t* q = p + 65536;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // The product table rounds a·b/255 to nearest; for a = b = 128, (16384 + 127) / 255 gives
      // 64.
      ASSERT_EQ(p[a * 256 + b], (a * b + 127) / 255) << a << "," << b;
      // The quotient table rounds b·255/a and caps it at 255, with 0 for the whole a = 0 row; for
      // a = 2 and b = 1, (255 + 1) / 2 gives 128.
      ASSERT_EQ(q[a * 256 + b], a == 0 ? 0 : std::min(255, (b * 255 + a / 2) / a)) << a << "," << b;
    }
  }
  // Row 255 of the products is the identity, because (s·255 + 127) / 255 is s for every s.
  for (int s = 0; s < 256; ++s) EXPECT_EQ(p[255 * 256 + s], s);
  // Undoing a premultiplication gives the colour back wherever that is possible.
  for (int alpha = 1; alpha < 256; ++alpha) {
    // The tolerance grows as alpha falls, since at low alpha many colours share one premultiplied
    // value and cannot be told apart again.
    for (int c = 0; c < 256; c += 5) EXPECT_NEAR(q[alpha * 256 + p[alpha * 256 + c]], c, 255.0 / alpha + 0.5);
  }

  void* second = nullptr;
  ASSERT_EQ(utils().sharedTables(ref(), kSharedTablesAcquire, &second), 0);
  // A second acquire lends the same block and raises the live count to two rather than building
  // new tables.
  EXPECT_EQ(second, tables) << "one set of tables, lent twice";
  EXPECT_EQ(host().Live().sharedTables, 2);
  EXPECT_EQ(utils().sharedTables(ref(), kSharedTablesRelease, nullptr), 0);
  EXPECT_EQ(utils().sharedTables(ref(), kSharedTablesRelease, nullptr), 0);
  EXPECT_EQ(host().Live().sharedTables, 0);
  // Acquisitions keeps the running total of loans, so it stays at two after both are returned,
  // while the live count is back at zero.
  EXPECT_EQ(host().sharedTables.Acquisitions(), 2);
  EXPECT_TRUE(host().Misuses().empty());
}

TEST_F(TableServicesTest, SharedTablesMisuseAndFaults) {
  // A release with nothing on loan still returns 0; the host only records it as a misuse.
  EXPECT_EQ(utils().sharedTables(ref(), kSharedTablesRelease, nullptr), 0);
  EXPECT_EQ(host().Misuses().size(), 1u) << "a release without a loan";
  host().ForgetMisuses();

  void* tables = nullptr;
  ASSERT_EQ(utils().sharedTables(ref(), kSharedTablesAcquire, &tables), 0);
  // The host spots a write into the lent tables on release and names it in the misuse text.
  static_cast<uint8_t*>(tables)[5] = 99;  // a borrower that writes
  EXPECT_EQ(utils().sharedTables(ref(), kSharedTablesRelease, nullptr), 0);
  ASSERT_EQ(host().Misuses().size(), 1u);
  EXPECT_NE(host().Misuses()[0].find("written"), std::string::npos);
  host().ForgetMisuses();
  // A selector other than acquire or release is refused with kHostBadParameter.
  EXPECT_EQ(utils().sharedTables(ref(), 4, &tables), standin::kHostBadParameter);
  host().ForgetMisuses();

  // Acquire and release fail on their own; a failed release keeps the loan.
  host().Reset();
  // Only the first call under the key "sharedTables 2" fails: the acquire returns -108, leaves the
  // out pointer null and lends nothing.
  host().faults.FailAt("sharedTables 2", 1, -108);
  tables = nullptr;
  EXPECT_EQ(utils().sharedTables(ref(), kSharedTablesAcquire, &tables), -108);
  EXPECT_EQ(tables, nullptr);
  EXPECT_EQ(host().Live().sharedTables, 0);
  ASSERT_EQ(utils().sharedTables(ref(), kSharedTablesAcquire, &tables), 0);
  // A failed release returns its planned code and leaves the loan counted, so the live count stays
  // at one.
  host().faults.FailAt("sharedTables 6", 1, 17);
  EXPECT_EQ(utils().sharedTables(ref(), kSharedTablesRelease, nullptr), 17);
  EXPECT_EQ(host().Live().sharedTables, 1);
  // The log counts failed calls as well as successful ones: here the failed acquire, the acquire
  // and the failed release.
  EXPECT_EQ(host().log.Count("sharedTables"), 3);
}

TEST_F(TableServicesTest, MathsAreTheLibraryFunctionsAndAreLogged) {
  EXPECT_EQ(utils().atan2Fn(1.0, -2.0), std::atan2(1.0, -2.0));
  // Rounding toward positive infinity takes -2.5 to -2.0, not -3.0.
  EXPECT_EQ(utils().ceilFn(-2.5), -2.0);
  EXPECT_EQ(utils().cosFn(0.7), std::cos(0.7));
  EXPECT_EQ(utils().fmodFn(-7.5, 2.0), std::fmod(-7.5, 2.0));
  EXPECT_EQ(utils().hypotFn(3.0, 4.0), 5.0);
  EXPECT_EQ(utils().logFn(2.0), std::log(2.0));
  EXPECT_EQ(utils().powFn(2.0, 0.5), std::pow(2.0, 0.5));
  EXPECT_EQ(utils().sinFn(0.7), std::sin(0.7));
  EXPECT_EQ(utils().sqrtFn(2.0), std::sqrt(2.0));
  EXPECT_EQ(utils().tanFn(0.7), std::tan(0.7));
  // Each maths call adds one log entry made of its name and its arguments, so the ten calls above
  // give ten entries.
  std::vector<std::string> entries = host().log.Entries();
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries[0], "atan2Fn 1,-2");
  EXPECT_EQ(entries[1], "ceilFn -2.5");
}

TEST_F(TableServicesTest, DialogOwnerOrCancel) {
  void* window = nullptr;
  EXPECT_EQ(utils().getDialogOwner(ref(), 0, &window), 0);
  EXPECT_NE(window, nullptr);
  // The pointer is set to a known non-null value so the test can show that a cancelled call does
  // not write it.
  void* untouched = &window;
  host().faults.FailAt("getDialogOwner", 2, 1);
  // With the planned fault the service returns the nonzero code and the owner pointer keeps the
  // value it had before.
  EXPECT_EQ(utils().getDialogOwner(ref(), 0, &untouched), 1) << "nonzero: the user cancelled";
  EXPECT_EQ(untouched, static_cast<void*>(&window));
}

}  // namespace
