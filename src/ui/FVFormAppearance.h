#pragma once
// The app's form look: the flat look with black values and centred button rows.

#include "Forms/FormFlatAppearance.h"

class FVFormAppearance : public FormFlatAppearance {
public:
    FVFormAppearance();
};
