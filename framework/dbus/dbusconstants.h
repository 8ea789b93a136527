#pragma once

#include <QString>

// Names of the player's D-Bus interface that other programs of the installation use.
inline const QString PLAYER_DETAILS_SERVICE = QStringLiteral("com.quillmoor.tools.vxPlayer.Details");
inline const QString HAS_LOCKVIEW_MODE_ENABLED = QStringLiteral("hasLockviewModeEnabled");
