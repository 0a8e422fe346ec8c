#pragma once
// A position in a sectioned list. Tables and fetched results must speak of the very same type, so
// there is one definition, kept with the table views; the object store only uses it.

#include "UIKit/NSIndexPath.h"
