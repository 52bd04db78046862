"""The lesson's documents: the README's block (readme.py), the handout
(handout.py), and --lesson's page on the reader's own machine (reader.py)."""
from .handout import handout
from .reader import reader
from .readme import END, START, block, committed_block, rewrite

__all__ = ["END", "START", "block", "committed_block", "handout", "reader", "rewrite"]
