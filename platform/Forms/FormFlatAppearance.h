#pragma once
// The flat look: white rows on a light grey table, thin light separators, values in grey.

#include "Forms/FormAppearance.h"

class FormFlatAppearance : public FormAppearance {
public:
    FormFlatAppearance();
};
