#include <gtest/gtest.h>

#include <string>

#include "platform/posix/resident/shadow_screen.h"
#include "platform/posix/resident/width_query.h"

namespace {

const std::string kFamily = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
const std::u32string kFamilyChars = U"\U0001F468\u200D\U0001F469\u200D\U0001F467";
const std::string kAsk = "\x1b[6n";

// The terminal's side of one exchange: what it was sent, and what the
// model got of it.
struct Exchange {
  tl::TerminalWidths widths;
  tl::WidthQuery query{widths};
  std::string terminal, model, keys;
  void Shell(const std::string& bytes, int64_t now = 0) {
    tl::WidthQuery::Output out = query.FromShell(bytes, now);
    terminal += out.terminal;
    model += out.model;
  }
  void Terminal(const std::string& bytes, int64_t now = 0) {
    tl::WidthQuery::Input in = query.FromTerminal(bytes, now);
    keys += in.keys;
    model += in.model;
  }
};

TEST(WidthQuery, AClusterInDoubtIsMeasuredWhereTheProgramPrintsIt) {
  Exchange x;
  x.Shell("$ " + kFamily + " ok");
  EXPECT_EQ(x.terminal, "$ " + kAsk + kFamily + kAsk + " ok");
  // The model waits at the cluster for the answers.
  EXPECT_EQ(x.model, "$ ");
  EXPECT_TRUE(x.query.Waiting());
  // Keys typed meanwhile pass; the answers, cut anywhere, do not.
  x.Terminal("l\x1b[3;3");
  x.Terminal("R\x1b");
  EXPECT_TRUE(x.query.Waiting());
  x.Terminal("[3;5Rs");
  EXPECT_EQ(x.keys, "ls");
  EXPECT_FALSE(x.query.Waiting());
  EXPECT_EQ(x.model, "$ " + kFamily + " ok");
  EXPECT_EQ(x.widths.ClusterWidth(kFamilyChars), 2);
  // The model lays it out so; it is not asked about again.
  tl::ShadowScreen shadow(2, 20, &x.widths);
  shadow.Write(x.model);
  EXPECT_EQ(shadow.GetCursor().column, 7);
  x.terminal.clear();
  x.Shell(kFamily);
  EXPECT_EQ(x.terminal, kFamily);
  EXPECT_FALSE(x.query.Waiting());
}

TEST(WidthQuery, WhatIsNotInDoubtPassesAsItIs) {
  for (const std::string& bytes : {std::string("plain text\r\n"), std::string("\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81"),
                                  // Inside a string the cluster is not printed.
                                  "\x1b]0;" + kFamily + "\x07title", std::string("\x1b[31m\x1b(0q\x1b(B")}) {
    Exchange x;
    x.Shell(bytes);
    EXPECT_EQ(x.terminal, bytes);
    EXPECT_EQ(x.model, bytes);
    EXPECT_FALSE(x.query.Waiting());
    x.Terminal("\x1b[2;3R");  // a key that looks like an answer (Shift+F3)
    EXPECT_EQ(x.keys, "\x1b[2;3R");
  }
}

// Writes with nothing beyond ASCII are read only from their last ESC: what
// they leave begun still holds in the next write.
TEST(WidthQuery, PlainWritesKeepTheStateTheyLeave) {
  Exchange x;
  x.Shell("plain \x1b[6n text \x1b]0;a title");
  x.Shell(kFamily + "\x07" + kFamily);
  EXPECT_EQ(x.terminal, "plain \x1b[6n text \x1b]0;a title" + kFamily + "\x07" + kAsk + kFamily + kAsk);
  x.Terminal("\x1b[1;7R\x1b[1;1R\x1b[1;3R");
  EXPECT_EQ(x.keys, "\x1b[1;7R");
  EXPECT_EQ(x.widths.ClusterWidth(kFamilyChars), 2);
}

TEST(WidthQuery, AProgramsOwnQuestionGetsItsAnswer) {
  Exchange x;
  x.Shell("\x1b[6n" + kFamily);
  EXPECT_EQ(x.terminal, "\x1b[6n" + kAsk + kFamily + kAsk);
  x.Terminal("\x1b[1;1R\x1b[1;1R\x1b[1;3R");
  EXPECT_EQ(x.keys, "\x1b[1;1R");
  EXPECT_EQ(x.widths.ClusterWidth(kFamilyChars), 2);
}

TEST(WidthQuery, FlagsAndEmojiStylesAreAskedAboutEachOnce) {
  Exchange x;
  const std::string flag = "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", heart = "\xe2\x9d\xa4\xef\xb8\x8f";
  x.Shell(flag + heart + flag + "x");
  EXPECT_EQ(x.terminal, kAsk + flag + kAsk + kAsk + heart + kAsk + flag + "x");
  x.Terminal("\x1b[1;1R\x1b[1;3R\x1b[1;3R\x1b[1;5R");
  EXPECT_EQ(x.widths.ClusterWidth(U"\U0001F1E9\U0001F1EA"), 2);
  EXPECT_EQ(x.widths.ClusterWidth(U"\u2764\uFE0F"), 2);
  EXPECT_EQ(x.model, flag + heart + flag + "x");
}

TEST(WidthQuery, AClusterThatWrappedTellsNothing) {
  Exchange x;
  x.Shell(kFamily);
  x.Terminal("\x1b[1;80R\x1b[2;3R");
  EXPECT_FALSE(x.query.Waiting());
  EXPECT_EQ(x.widths.ClusterWidth(kFamilyChars), 0);
}

TEST(WidthQuery, ATerminalThatDoesNotAnswerIsNotAskedAgain) {
  Exchange x;
  x.Shell("a" + kFamily + "b", 1000);
  ASSERT_TRUE(x.query.Deadline().has_value());
  EXPECT_EQ(*x.query.Deadline(), 1000 + tl::WidthQuery::kAnswerTimeMs);
  // Whatever comes meanwhile waits behind the cluster.
  x.Shell("c", 1100);
  EXPECT_EQ(x.model, "a");
  tl::WidthQuery::Input in = x.query.Tick(*x.query.Deadline());
  EXPECT_EQ(in.model, kFamily + "bc");
  EXPECT_FALSE(x.query.Waiting());
  EXPECT_FALSE(x.query.Asking());
  x.terminal.clear();
  x.Shell("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 2000);
  EXPECT_EQ(x.terminal, "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa");
  // Answers that come late still do not reach the shell.
  x.Terminal("\x1b[1;2R\x1b[1;4Rz", 2100);
  EXPECT_EQ(x.keys, "z");
}

}  // namespace
