-- A project's document is kept apart from its record, so that writing the record (a save's
-- stamp, marking it synced) does not rewrite the document, and an entity changed by another
-- program is stored as its patch instead of the whole document written again.

CREATE TABLE project_documents (
  project_id TEXT PRIMARY KEY NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  -- The diagram document as JSON text, as last written whole.
  canvas_state TEXT NOT NULL
) STRICT;

INSERT INTO project_documents (project_id, canvas_state) SELECT id, canvas_state FROM projects;

ALTER TABLE projects DROP COLUMN canvas_state;

-- Entity changes made since the document was last written whole, each the patch that made it
-- (the engine's change record as JSON text), applied in order of seq over canvas_state.
CREATE TABLE document_patches (
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  patch TEXT NOT NULL,
  PRIMARY KEY (project_id, seq)
) STRICT, WITHOUT ROWID;
