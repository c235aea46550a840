"""A check that failed, with what it waited for or found."""


class Failed(Exception):
    pass
