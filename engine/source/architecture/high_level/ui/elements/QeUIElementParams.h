// The layout parameters the element kinds read, hashed when compiled.
#pragma once
#include "architecture/high_level/ui/QeStringId.h"

namespace qevo::qeUIParam {

// Gives each layout parameter a named constant, so that the element kinds look it up by id instead
// of repeating the text. The id comes from the string alone: renaming a constant changes no
// lookup, while editing its string makes it ask for a different parameter.
inline constexpr QeStringId passId{"ePass.passId"};
// The two spellings differ only in the case of the last letter, and each has its own constant; the
// stage pair below does the same.
inline constexpr QeStringId passIdUpper{"ePass.passID"};
inline constexpr QeStringId stageId{"eStage.stageId"};
inline constexpr QeStringId stageIdUpper{"eStage.stageID"};
inline constexpr QeStringId layerId{"eLayer.layerId"};
inline constexpr QeStringId layer{"eLayer.layer"};
inline constexpr QeStringId playerContext{"ePlayerContext.playerContextID"};
inline constexpr QeStringId inputTarget{"eOffScreenRt_Input.offScreenRtID"};
inline constexpr QeStringId outputTarget{"eOffScreenRt_Output.offScreenRtID"};
inline constexpr QeStringId alwaysActive{"alwaysActive"};
inline constexpr QeStringId scalee{"eScalee"};
inline constexpr QeStringId maskViewportTarget{"eMaskSettings.viewportTarget"};
inline constexpr QeStringId maskUseCustomClip{"eMaskSettings.useCustomClipMask"};
inline constexpr QeStringId maskCustomClip{"eMaskSettings.customClipMask"};
inline constexpr QeStringId stackerType{"stackerType"};
inline constexpr QeStringId gap{"gap"};
inline constexpr QeStringId scrollerType{"scrollerType"};
inline constexpr QeStringId length{"length"};
inline constexpr QeStringId width{"width"};
// The margins follow the index order of the scaler's margins array, from left at 0 to out at 5.
inline constexpr QeStringId leftMargin{"leftmargin"};
inline constexpr QeStringId rightMargin{"rightmargin"};
inline constexpr QeStringId topMargin{"topmargin"};
inline constexpr QeStringId bottomMargin{"bottommargin"};
inline constexpr QeStringId inMargin{"inmargin"};
inline constexpr QeStringId outMargin{"outmargin"};
inline constexpr QeStringId scaleX{"scaleX"};
inline constexpr QeStringId scaleY{"scaleY"};
inline constexpr QeStringId scaleZ{"scaleZ"};
inline constexpr QeStringId centreX{"centreX"};
inline constexpr QeStringId centreY{"centreY"};
inline constexpr QeStringId centreZ{"centreZ"};

} // namespace qevo::qeUIParam
