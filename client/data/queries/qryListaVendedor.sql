select
    distinct crm.vendedor, cadven.nome
from
    crm inner join cadven on crm.vendedor = cadven.numero
where
    cadven.e_mail is not null
order by
    cadven.nome