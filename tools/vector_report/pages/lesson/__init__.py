"""The lesson's two documents: the README's block with its handout
(readme.py), and --lesson's page on the reader's own machine (reader.py)."""
from .reader import reader
from .readme import END, START, block, committed_block, handout, rewrite

__all__ = ["END", "START", "block", "committed_block", "handout", "reader", "rewrite"]
