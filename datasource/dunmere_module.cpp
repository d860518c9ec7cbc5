// The loadable data source. All of its code comes from dunmere_core, linked whole; the only
// exports are DS_Entry and the bitmap-file class, everything else is hidden.
