// The asset record's look-ups: avatars by index (clamped at both ends) and chip pictures by colour.
#include <gtest/gtest.h>

#include "match/GameData.h"

namespace fourinarow {
namespace {

GameData ThreeAvatarsTwoThemes() {
  GameData data;
  data.avatars = {Sprite{"a0"}, Sprite{"a1"}, Sprite{"a2"}};
  GameTheme first, second;
  first.chip1Sprite.name = "red";
  first.chip2Sprite.name = "yellow";
  second.chip1Sprite.name = "blue";
  second.chip2Sprite.name = "green";
  data.gameThemes = {first, second};
  return data;
}

TEST(GameDataTest, AvatarsByIndex) {
  GameData data = ThreeAvatarsTwoThemes();
  struct Case {
    int index;
    const char* avatar;
  };
  for (Case c : {Case{0, "a0"}, Case{2, "a2"}, Case{3, "a2"}, Case{99, "a2"}, Case{-1, "a0"}}) {
    SCOPED_TRACE(c.index);
    ASSERT_NE(data.GetAvatarByIndex(c.index), nullptr);
    EXPECT_EQ(data.GetAvatarByIndex(c.index)->name, c.avatar);
  }
  EXPECT_EQ(GameData{}.GetAvatarByIndex(0), nullptr);
  // Without a back-end manager the local player's avatar is the first.
  EXPECT_EQ(data.GetLocalPlayerAvatar()->name, "a0");
}

TEST(GameDataTest, ChipPicturesOfTheFirstThemeWithoutAMatchController) {
  GameData data = ThreeAvatarsTwoThemes();
  EXPECT_EQ(data.GetChip(ChipColor::Chip1).name, "red");
  EXPECT_EQ(data.GetChip(ChipColor::Chip2).name, "yellow");
  EXPECT_EQ(data.GetChip(ChipColor::None).name, "red");
  EXPECT_FALSE(GameData{}.GetChip(ChipColor::Chip1).valid());
}

}  // namespace
}  // namespace fourinarow
