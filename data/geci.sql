CREATE TABLE IF NOT EXISTS list (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    gm TEXT NOT NULL DEFAULT '',
    gc TEXT NOT NULL DEFAULT ''
);
-- Lookups compare names without regard to letter case, and this index serves them.
DROP INDEX IF EXISTS list_gm;
CREATE INDEX IF NOT EXISTS list_gm_nocase ON list (gm COLLATE NOCASE);
