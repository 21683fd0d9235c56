// KvColorBindings: the colour of every role in the system's pictures.
//
// Each thing a picture shows takes exactly one of these colours; a renderer turns it into
// RGB with `colorTable[...]` (KvColors.h). To recolour a role, change its binding here.
#pragma once

#include "KvColors.h"

namespace kv {

// The four fixed outer walls.
inline constexpr Color outerWallColor = Color::DarkOliveGreen;
// Blocks.
inline constexpr Color blockColor = Color::DarkKhaki;
// North-south wall pieces.
inline constexpr Color nsWallColor = Color::SlateGrey;
// East-west wall pieces.
inline constexpr Color ewWallColor = Color::SlateGrey;
// Body of a kind-A simbot whose id is at most 9.
inline constexpr Color simbotAColor = Color::RoyalBlue;
// Body of a kind-A simbot whose id is greater than 9.
inline constexpr Color simbotAAltColor = Color::MediumVioletRed;
// Nose of a kind-A simbot.
inline constexpr Color simbotANoseColor = Color::MediumOrchid;
// Body of a kind-B simbot whose id is at most 9.
inline constexpr Color simbotBColor = Color::SeaGreen;
// Body of a kind-B simbot whose id is greater than 9.
inline constexpr Color simbotBAltColor = Color::Goldenrod;
// Nose of a kind-B simbot.
inline constexpr Color simbotBNoseColor = Color::NavyBlue;
// Dashed outline of a selected object.
inline constexpr Color bboxColor = Color::Red;
// Balls.
inline constexpr Color ballColor = Color::Orange;

} // namespace kv
