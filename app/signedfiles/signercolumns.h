// The columns of the window's tree of files and signers.
#pragma once

enum Column {
    NameColumn,
    OutcomeColumn,
    TaxColumn,
    IssuerColumn,
    TimeColumn,
    ValidColumn,
    QualifiedColumn,
    ColumnCount
};
