-- How many writes each project has seen on this server. A push reads it before sending and
-- hands it back when marking the project synced, which leaves the project dirty when it moved.
-- Projects from before start at 0.

ALTER TABLE projects ADD COLUMN change_count INTEGER NOT NULL DEFAULT 0;
