#pragma once

namespace ui {

class View;

// Draws `view` and its subviews once at `scale` pixels per point where nothing shows (a recording
// of the drawing, thrown away), so that what a first drawing makes and keeps (text layouts, fonts,
// art, a map's picture) is ready before the view is shown. Main loop only.
void renderOffscreen(View& view, double scale);

}  // namespace ui
