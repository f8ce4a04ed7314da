-- The first schema: projects with their sync state, the change log the synchroniser reads,
-- decision trees, uploaded images and the application's own settings.

CREATE TABLE projects (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  -- The diagram document as JSON text.
  canvas_state TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  -- updated_at as milliseconds since 1970, for ordering and for keeping it moving forward.
  updated_ms INTEGER NOT NULL,
  dirty INTEGER NOT NULL DEFAULT 1 CHECK (dirty IN (0, 1)),
  last_synced_at TEXT,
  thumbnail_url TEXT
) STRICT;

CREATE INDEX projects_by_update ON projects (updated_ms DESC);

-- When each node, edge and screen of a project last changed, and whether that change
-- deleted it: one row per entity, the latest change winning.
CREATE TABLE entity_changes (
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('node', 'edge', 'screen')),
  entity_id TEXT NOT NULL,
  changed_ms INTEGER NOT NULL,
  deleted INTEGER NOT NULL CHECK (deleted IN (0, 1)),
  PRIMARY KEY (project_id, kind, entity_id)
) STRICT, WITHOUT ROWID;

CREATE INDEX entity_changes_since ON entity_changes (project_id, changed_ms);

CREATE TABLE decision_trees (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  -- JSON text: {nodes, edges, rootNodeId} and {nodeId, nodeLabel, ...}.
  tree_data TEXT NOT NULL,
  generated_from TEXT NOT NULL,
  node_count INTEGER NOT NULL,
  edge_count INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_ms INTEGER NOT NULL
) STRICT;

CREATE INDEX decision_trees_by_project ON decision_trees (project_id, created_ms DESC);

CREATE TABLE images (
  -- The server's own name: a random id and the extension of the checked type.
  name TEXT PRIMARY KEY NOT NULL,
  content_type TEXT NOT NULL,
  bytes BLOB NOT NULL,
  -- The name the image was uploaded under, kept for people only.
  filename TEXT NOT NULL,
  created_at TEXT NOT NULL
) STRICT;

CREATE TABLE settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
) STRICT;
