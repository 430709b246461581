#pragma once

// The rollback journal a configuration or catalog rewrite writes through.
// The file formats have no journal of their own; ours keeps, beside them,
// the original bytes of every file a writer is about to change, so that a
// rewrite torn by a crash or a failed write can be put back whole.
//
// Declared here, implemented by the storage layer (one journal per writing
// session, named after its lock slot) and handed to a file's manager by
// whoever owns it: a database's catalog manager gets its database's
// journal, the session's configuration manager the configuration's. A
// manager without a journal (files kept in memory) rewrites in place.
//
// A write group runs Begin, SaveOriginal for each change of a file, the
// writer's own writes and syncs, then Commit, the commit point. Rollback
// puts the group's originals back. Recover puts back what a dead writer
// left; callers run it holding the object's transaction and write locks, so
// no live writer of that object can be in the middle of a group.
class TVODFileStream;

class TVODRollbackJournal {
 public:
  virtual ~TVODRollbackJournal() = default;

  virtual void Begin() = 0;
  // Before the first change of File in this group: records the file's size
  // and the bytes Offset .. Offset + Count - 1, and syncs the journal
  // before returning. Later calls for ranges already saved do nothing.
  virtual void SaveOriginal(TVODFileStream& File, int64_t Offset, int64_t Count) = 0;
  // REQUIRES: the group's files written and synced. Invalidates the group.
  virtual void Commit() = 0;
  // Puts the originals and sizes back, syncs the files, invalidates the group.
  virtual void Rollback() = 0;
  // Whether a group left by a writer that is gone awaits recovery. Cheap:
  // it is asked before every read that takes a new lock.
  virtual bool Pending() = 0;
  // Rolls back such groups; true when anything was put back.
  virtual bool Recover() = 0;
};
