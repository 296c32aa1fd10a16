#pragma once

#include <QPixmap>

// Pictures of the grid's rows and cells, drawn at run time.
constexpr int GRID_IMAGE_SIZE = 24;
constexpr int GRID_IMAGE_DEVICE = 0;
constexpr int GRID_IMAGE_SELECTION = 1;
constexpr int GRID_IMAGE_EXPORT_OFF = 4;
constexpr int GRID_IMAGE_EXPORT_ON = 5;
constexpr int GRID_IMAGE_LAST_CLICKED = 6;

int GridImageCount();
// A null pixmap outside 0 .. GridImageCount() - 1.
QPixmap GridImage(int AiIndex);
