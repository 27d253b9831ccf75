// The guide's recipe headers that the screen suites take as given: what
// they make of an encoder's commands, and which recipe they choose.
#include "placeholder_image.h"
#include "tgp_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kApc = "\x1b_G";
const std::string kSt = "\x1b\\";

std::string command(const std::string& body) { return kApc + body + kSt; }

TEST(TgpCommands, SplitsTheOutputAsWritten) {
  const std::string output = "text" + command("a=T,m=1") + "\r\n" + command("m=0;TWFu") +
                             kApc + "m=0;cut short";
  EXPECT_EQ(tgp_commands(output),
            (std::vector<std::string>{command("a=T,m=1"), command("m=0;TWFu")}));
  EXPECT_TRUE(tgp_commands("no commands" + kSt).empty());
}

struct Stream {
  const char* name;
  std::vector<std::string> commands;
  std::size_t chunk;
  std::vector<std::string> expected;
};

TEST(TgpCommands, AsOneStream) {
  const std::vector<Stream> cases = {
      // As chafa writes: keys with no data, each piece padded ("Ma", "n"),
      // and a last command with none.
      {"keys apart, pieces padded",
       {command("a=T,f=32,s=1,v=1,m=1"), command("m=1;TWE="), command("m=1;bg=="),
        command("m=0;")},
       4096,
       {command("m=0,a=T,f=32,s=1,v=1;TWFu")}},
      {"cut at the chunk",
       {command("a=T,m=1;TWFuTWFu"), command("m=0;TWFuTWFu")},
       8,
       {command("m=1,a=T;TWFuTWFu"), command("m=0;TWFuTWFu")}},
      {"padding only in the last",
       {command("a=T,m=1;TWE="), command("m=0;bk0=")},
       4,
       {command("m=1,a=T;TWFu"), command("m=0;TQ==")}},
      {"m among the keys", {command("a=T,m=1,f=24;TWFu"), command("m=0;")}, 4096,
       {command("m=0,a=T,f=24;TWFu")}},
      {"nothing", {}, 4096, {}},
  };
  for (const Stream& each : cases) {
    EXPECT_EQ(as_one_stream(each.commands, each.chunk), each.expected) << each.name;
  }
}

// The recipes' keys replace an encoder's of the same names, which would
// otherwise win, being later: chafa's c= and r= over the placement's own.
TEST(TgpCommands, WithKeys) {
  const std::vector<std::vector<std::string>> cases = {
      {command("a=T,c=18,r=6,f=32;TWFu"), "U=1,i=1,c=10,r=3,q=2",
       command("U=1,i=1,c=10,r=3,q=2,a=T,f=32;TWFu")},
      {command("a=T,i=9,m=1"), "i=5,q=2", command("i=5,q=2,a=T,m=1")},
      {command("caps=1,c=2;X"), "c=3", command("c=3,caps=1;X")},
      {command(";X"), "m=0", command("m=0;X")},
      {command("a=T;X"), "", command("a=T;X")},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(with_tgp_keys(each[0], each[1]), each[2]) << each[1];
  }
}

TEST(TgpCommands, Key) {
  const std::string first = command("a=T,f=32,s=144,v=48,c=18,r=6,m=1;TWFu");
  EXPECT_EQ(tgp_key(first, "s"), 144);
  EXPECT_EQ(tgp_key(first, "v"), 48);
  EXPECT_EQ(tgp_key(first, "m"), 1);
  // A name that ends another's, and keys in the data, are not the key.
  EXPECT_EQ(tgp_key(command("xs=9,a=T;s=5"), "s"), 0);
  EXPECT_EQ(tgp_key(command("a=T"), "s"), 0);
}

// The cells an image takes at its own size, as kitty shows it at the
// cursor with no c= or r=: a pixel past a cell's edge takes another cell.
TEST(PlaceholderSize, TheCellsTheImageCoversAtItsSize) {
  struct Case {
    const char* shown;
    int width;
    int height;
    PlaceholderSize expected;
  };
  const std::vector<Case> cases = {
      {"9 20\n", 144, 48, {3, 16}}, {"9 18", 208, 80, {5, 24}}, {"9 20", 9, 20, {1, 1}},
      {"9 20", 10, 21, {2, 2}},     {"8 16", 1, 1, {1, 1}},
      // Past 64 cells the diacritics run out: the image is shown smaller.
      {"9 20", 9 * 65, 20, {1, 64}},
      // A size tmux does not know, or one the image does not say.
      {"0 0", 144, 48, {0, 0}},     {"", 144, 48, {0, 0}}, {"9", 144, 48, {0, 0}},
      {"9 20", 0, 48, {0, 0}},
  };
  for (const Case& each : cases) {
    const PlaceholderSize size = placeholder_size(each.width, each.height, cell_size(each.shown));
    EXPECT_EQ(size.rows, each.expected.rows) << each.shown << " " << each.width;
    EXPECT_EQ(size.columns, each.expected.columns) << each.shown << " " << each.width;
  }
}

TEST(ShowsPlaceholders, KittyFrom028Only) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"kitty(0.41.1)", true},  {"kitty(0.28.0)", true},      {"kitty(1.2)", true},
      {"kitty(0.27.1)", false}, {"kitty(0.26.5)", false},     {"kitty", false},
      {"", false},              {"XTerm(379)", false},        {"Konsole 22.12.3", false},
      {"xterm.js(6.1.0-beta.337)", false}, {"kitty(0.41.1)\n", true},
  };
  for (const auto& [termtype, shows] : cases) {
    EXPECT_EQ(shows_placeholders(termtype), shows) << termtype;
  }
}

} // namespace
