// data files
