/*
 * Gives the bar a black background at construction.
 */
#include "capture/CameraViewToolbar.h"

CameraViewToolbar::CameraViewToolbar() : CameraViewToolbar(CGRectZero) {}

CameraViewToolbar::CameraViewToolbar(CGRect frame) : UIView(frame) { setBackgroundColor(UIColor::blackColor()); }
