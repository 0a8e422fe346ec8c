#pragma once
// The name editor's sortable section: it does the toolkit's work for a move or a deletion by the
// user, then tells its delegate.

#include <memory>

#include "Forms/FormSection.h"

class QComponentsSection;

class QComponentsSectionDelegate {
public:
    virtual ~QComponentsSectionDelegate() = default;
    virtual void componentsSectionDidMoveRows(QComponentsSection& section) = 0;
    virtual void componentsSectionDidRemoveRow(QComponentsSection& section) = 0;
};

class QComponentsSection : public FormSortingSection {
public:
    using FormSortingSection::FormSortingSection;

    std::shared_ptr<QComponentsSectionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QComponentsSectionDelegate> delegate) { delegate_ = std::move(delegate); }

    void userDidRemoveElementAtRow(long row) override;
    void userDidMoveElementFromRowToRow(long from, long to) override;

private:
    std::weak_ptr<QComponentsSectionDelegate> delegate_;
};
