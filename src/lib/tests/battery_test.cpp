/*
 * Pins down how battery state is read from two sources: the text of a wmic query and a directory
 * tree laid out like Linux power supplies. Both yield a BatteryReport, in which an empty percent
 * means no charge was reported and 100 stands in for a charge that cannot be read. The directory
 * tests build their own tree under the temporary directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/battery.h"

namespace vora::platform {
namespace {

// Status values 2 and 6 to 9 mean charging. A charge line with an unusable number gives 100, while
// no charge line at all leaves the percent empty. 4294967296 is one past the largest 32-bit value
// and so falls back to 100, whereas 250 fits and is kept unclamped. Keys are case-sensitive.
TEST(WmicBatteryOutput, RecognisedLinesSetTheReport) {
  struct Case {
    const char* output;
    bool charging;
    std::optional<std::uint32_t> percent;  // empty: no battery reported
  } cases[] = {
      {"", false, std::nullopt},
      // What the query prints on a machine without a battery.
      {"\r\r\n\r\r\n", false, std::nullopt},
      {"\r\r\nBatteryStatus=2\r\r\nEstimatedChargeRemaining=87\r\r\n\r\r\n", true, 87},
      {"BatteryStatus=2\r\nEstimatedChargeRemaining=87\r\n", true, 87},
      {"BatteryStatus=1\n", false, std::nullopt},
      {"BatteryStatus= 6 \n", true, std::nullopt},
      {"BatteryStatus=7\n", true, std::nullopt},
      // "Charging and Low" and "Charging and Critical" are charging too.
      {"BatteryStatus=8\n", true, std::nullopt},
      {"BatteryStatus=9\n", true, std::nullopt},
      {"BatteryStatus=3\n", false, std::nullopt},
      {"BatteryStatus=10\n", false, std::nullopt},
      {"BatteryStatus=11\n", false, std::nullopt},
      {"EstimatedChargeRemaining=\n", false, 100},
      {"EstimatedChargeRemaining=abc\n", false, 100},
      {"EstimatedChargeRemaining=-5\n", false, 100},
      {"EstimatedChargeRemaining=+42\n", false, 42},
      {"EstimatedChargeRemaining=250\n", false, 250},
      {"EstimatedChargeRemaining=4294967296\n", false, 100},
      {"EstimatedChargeRemaining=50=9\n", false, 50},
      {"estimatedchargeremaining=50\n", false, std::nullopt},
      {"garbage\nBatteryStatus\n=2\n", false, std::nullopt},
      // Two batteries: the last one reported wins.
      {"BatteryStatus=6\nEstimatedChargeRemaining=40\nBatteryStatus=1\nEstimatedChargeRemaining=90",
       false, 90},
  };
  for (const auto& c : cases) {
    BatteryReport report = parse_wmic_battery_output(c.output);
    EXPECT_EQ(report.charging, c.charging) << c.output;
    EXPECT_EQ(report.percent, c.percent) << c.output;
  }
}

TEST(WmicBatteryOutput, AnswerIsCompactWithSortedKeysAndNoBatteryHasANullPercent) {
  EXPECT_EQ(BatteryReport{}.to_json().dump(),
            R"({"charging":false,"percent":null,"time_remaining":""})");
  EXPECT_EQ(parse_wmic_battery_output("").to_json().dump(),
            R"({"charging":false,"percent":null,"time_remaining":""})");
  // The remaining time is an empty string here too, so it carries no information even with a
  // battery present.
  EXPECT_EQ((BatteryReport{true, 87}).to_json().dump(),
            R"({"charging":true,"percent":87,"time_remaining":""})");
}

class PowerSupplyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and neighbouring tests out of each other's
    // trees.
    m_root = std::filesystem::temp_directory_path() /
             ("vora-power-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left.
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root);
  }
  void TearDown() override { std::filesystem::remove_all(m_root); }

  void supply(const std::string& name, const std::string& type, const std::string& capacity,
              const std::string& status) {
    auto dir = m_root / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "type") << type << "\n";
    // An empty argument creates no file at all, which differs from a file with unreadable content
    // such as "n/a".
    if (!capacity.empty()) std::ofstream(dir / "capacity") << capacity << "\n";
    if (!status.empty()) std::ofstream(dir / "status") << status << "\n";
  }

  std::filesystem::path m_root;
};

TEST_F(PowerSupplyFixture, NoBatteryIsNotReportedAsAFullOne) {
  supply("AC", "Mains", "", "");
  const char* none = R"({"charging":false,"percent":null,"time_remaining":""})";
  EXPECT_EQ(read_power_supply_battery(m_root).to_json().dump(), none);
  // A directory that does not exist reads the same as one without a battery, rather than failing.
  EXPECT_EQ(read_power_supply_battery(m_root / "missing").to_json().dump(), none);
  // A battery without a readable charge still counts as one.
  supply("BAT0", "Battery", "", "Discharging");
  EXPECT_EQ(read_power_supply_battery(m_root), (BatteryReport{false, 100}));
}

TEST_F(PowerSupplyFixture, LastBatteryInNameOrderWins) {
  supply("AC", "Mains", "", "");
  supply("BAT0", "Battery", "55", "Discharging");
  supply("BAT1", "Battery", "73", "Charging");
  // Both values come from BAT1; BAT0's 55 is replaced, not averaged in.
  EXPECT_EQ(read_power_supply_battery(m_root), (BatteryReport{true, 73}));
}

TEST_F(PowerSupplyFixture, UnreadableCapacityGivesOneHundred) {
  supply("BAT0", "Battery", "n/a", "Full");
  // "n/a" is no number, hence 100; the status "Full" does not count as charging.
  EXPECT_EQ(read_power_supply_battery(m_root), (BatteryReport{false, 100}));
}

}  // namespace
}  // namespace vora::platform
