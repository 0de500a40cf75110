#include "ui/MusicPlayer.h"

namespace ui {

MusicPlayer& MusicPlayer::systemMusicPlayer() {
  static MusicPlayer* player = new MusicPlayer();  // lives as long as the process
  return *player;
}

}  // namespace ui
