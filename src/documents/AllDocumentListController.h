#pragma once
// The list of all documents, at the root of the front container.

#include "documents/MainDocumentListController.h"

class AllDocumentListController : public MainDocumentListController {};
