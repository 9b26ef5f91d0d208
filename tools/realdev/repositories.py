"""Reading files of the source repositories at their fixed commits, from local git copies."""

import os
import subprocess

from sources import REPOSITORIES


class Repositories:
    """owner/name -> a git directory; every read is at the commit its table names (sources.py's
    unless another {owner/name: (commit, ...)} is given)."""

    def __init__(self, root, overrides, repositories=None):
        self.table = REPOSITORIES if repositories is None else repositories
        self.paths = {}
        for name in self.table:
            path = overrides.get(name) or os.path.join(root, name.replace("/", "+"), "repo")
            self.paths[name] = path

    def missing(self):
        """Repositories without a usable copy, or whose copy lacks the commit."""
        out = []
        for name, path in self.paths.items():
            commit = self.table[name][0]
            run = subprocess.run(["git", "-C", path, "cat-file", "-e", commit + "^{commit}"],
                                 capture_output=True)
            if run.returncode != 0:
                out.append("%s (commit %s) not found at %s" % (name, commit, path))
        return out

    def read(self, name, path):
        run = subprocess.run(["git", "-C", self.paths[name], "show", "%s:%s" % (self.table[name][0], path)],
                             capture_output=True)
        if run.returncode != 0:
            raise FileNotFoundError("%s: %s" % (name, path))
        return run.stdout

    def text(self, name, path):
        return self.read(name, path).decode("utf-8")

    def list(self, name, folder):
        run = subprocess.run(["git", "-C", self.paths[name], "ls-tree", "--name-only",
                              "%s:%s" % (self.table[name][0], folder)], capture_output=True, text=True)
        if run.returncode != 0:
            raise FileNotFoundError("%s: %s" % (name, folder))
        return run.stdout.split()
